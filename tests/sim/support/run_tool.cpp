/*
 * Finds built programs through environment variables and runs them with posix_spawn. It collects
 * their standard output and error through pipes along with an exit status, and termsim adds --root
 * before the caller's words.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace sim_testing {

std::string built_program(const std::string& name) {
  // TERMINAL_BUILD_BIN wins. Otherwise the path is taken relative to the test binaries: with
  // TERMINAL_TEST_BIN=/b/test-bin, termsim becomes /b/test-bin/../bin/termsim.
  if (const char* dir = std::getenv("TERMINAL_BUILD_BIN")) return std::string(dir) + "/" + name;
  // build/bin beside build/test-bin
  const char* tests = std::getenv("TERMINAL_TEST_BIN");
  return std::string(tests ? tests : ".") + "/../bin/" + name;
}

ToolResult run_tool(const std::string& path, const std::vector<std::string>& args) {
  ToolResult result;
  int out[2], err[2];
  // O_CLOEXEC keeps the pipe ends out of the child, which still gets the dup2 copies as its fds 1
  // and 2.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    result.err = "cannot make pipes";
    return result;
  }
  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write ends so that reads see end-of-file once the child and its heirs
  // close theirs.
  close(out[1]);
  close(err[1]);
  if (rc != 0) result.err = "cannot start " + path + ": " + std::to_string(rc);
  if (rc == 0) {
    // Read both until the tool closes them. A daemon the tool leaves behind has
    // its output elsewhere, so this ends with the tool.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // Both pipes are polled together, so a child filling one pipe cannot stall while the other is
    // being read. A pipe counts as closed on end-of-file or a read error, and poll ignores its
    // negative fd after that.
    int open_count = 2;
    while (open_count > 0) {
      if (poll(fds, 2, -1) < 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          (i == 0 ? result.out : result.err).append(buffer, size_t(n));
        } else {
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal maps to 128 plus its number, so SIGKILL (9) gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(out[0]);
  close(err[0]);
  return result;
}

ToolResult termsim(const std::string& root, const std::vector<std::string>& args) {
  std::vector<std::string> words{"--root", root};
  words.insert(words.end(), args.begin(), args.end());
  return run_tool(built_program("termsim"), words);
}

}  // namespace sim_testing
