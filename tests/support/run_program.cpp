/*
 * Starts programs with posix_spawn, never through a shell. run_program waits and collects output
 * from unnamed temporary files; spawn_program and spawn_job redirect to named files and return at
 * once; spawn_piped hands back a pipe's read end. All go through spawn, which puts the path in
 * argv[0] and builds the environment with environment_with.
 */
#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace testing_support {

namespace {

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  off_t at = 0;
  // pread from offset 0 reads the whole file even though the child's writes moved the shared file
  // offset to its end.
  for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n) text.append(buffer, size_t(n));
  return text;
}

// An unnamed temporary file, or -1.
int temporary_file() {
  std::string name = (std::filesystem::temp_directory_path() / "program-out-XXXXXX").string();
  // The name is unlinked at once, so the file goes away when the last descriptor to it, ours or
  // the child's copies, is closed.
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

int spawn(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
          posix_spawn_file_actions_t* actions, posix_spawnattr_t* attr = nullptr) {
  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_words = environment_with(env);
  std::vector<char*> envp;
  for (std::string& w : env_words) envp.push_back(w.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), actions, attr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

}  // namespace

std::vector<std::string> environment_with(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  auto replaced = [&](const std::string& entry) {
    for (const std::string& e : env) {
      size_t eq = e.find('=');
      // An entry is replaced when it begins with the same name and '='; with env {"A=2"}, "A=1" is
      // dropped and "AB=1" kept. An env item without '=' gives eq as npos, so eq + 1 is 0 and the
      // empty prefix matches every entry.
      if (entry.compare(0, eq + 1, e, 0, eq + 1) == 0) return true;
    }
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!replaced(*e)) out.emplace_back(*e);
  out.insert(out.end(), env.begin(), env.end());
  return out;
}

ProgramResult run_program(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>& env) {
  ProgramResult result;
  int out = temporary_file(), err = temporary_file();
  // When either temporary file cannot be made nothing is started, and the result keeps status -1
  // and empty text.
  if (out >= 0 && err >= 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    int pid = spawn(path, args, env, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid > 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      // A child killed by SIGKILL (9) gives 137.
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      result.out = read_all(out);
      result.err = read_all(err);
    } else {
      result.err = "cannot start " + path;
    }
  }
  if (out >= 0) close(out);
  if (err >= 0) close(err);
  return result;
}

int spawn_program(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& out, bool quiet, const std::string& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These opens run in the child as it starts; a given err file takes priority over quiet.
  if (!out.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!err.empty())
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  else if (quiet)
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int pid = spawn(path, args, env, &actions);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int spawn_piped(const std::string& path, const std::vector<std::string>& args, int& out) {
  out = -1;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) == -1) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  int pid = spawn(path, args, {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // The parent keeps only the read end, so the reader sees end of file once every copy of the
  // child's standard output, including in processes it starts, is closed.
  close(pipe_fds[1]);
  if (pid < 0) {
    close(pipe_fds[0]);
    return -1;
  }
  out = pipe_fds[0];
  return pid;
}

int spawn_job(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
              const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The dup2 runs after the open, so standard error shares standard output's file description and
  // offset, and their writes do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 with POSIX_SPAWN_SETPGROUP makes the child leader of a new group whose id is its own
  // pid.
  posix_spawnattr_setpgroup(&attr, 0);
  int pid = spawn(path, args, env, &actions, &attr);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string helper_path(const std::string& name) {
  // The variable wins over the build-time folder, which wins over the relative fallback.
  if (const char* dir = std::getenv("TERMINAL_TEST_BIN")) return std::string(dir) + "/" + name;
#ifdef TERMINAL_TEST_BIN_DIR
  return std::string(TERMINAL_TEST_BIN_DIR) + "/" + name;
#else
  return "./" + name;
#endif
}

std::string build_bin_path(const std::string& name) {
  if (const char* dir = std::getenv("TERMINAL_BUILD_BIN")) return std::string(dir) + "/" + name;
#ifdef TERMINAL_BUILD_BIN_DIR
  return std::string(TERMINAL_BUILD_BIN_DIR) + "/" + name;
#else
  return "../bin/" + name;
#endif
}

}  // namespace testing_support
