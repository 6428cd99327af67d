#include "children.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace termsim {

namespace {

// Children of this process, from /proc: the ones started and the adopted orphans.
std::vector<pid_t> current_children() {
  std::vector<pid_t> found;
  DIR* dir = opendir("/proc");
  if (!dir) return found;
  const pid_t self = getpid();
  while (dirent* entry = readdir(dir)) {
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close_paren + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == self) found.push_back(pid);
  }
  closedir(dir);
  return found;
}

// Not our child: whether it exists and has not ended (a zombie waits for its parent).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close_paren = line.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < line.size() && line[close_paren + 2] != 'Z';
}

bool alive(pid_t pid) {
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r == pid) return false;
  if (r < 0) return running(pid);
  return true;
}

}  // namespace

void end_processes(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::vector<pid_t> left = pids;
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    std::erase_if(left, [](pid_t pid) { return !alive(pid); });
    if (!left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (pid_t pid : left) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);  // reaped when it is our child
  }
}

pid_t Children::start(const std::string& executable, const std::string& name,
                      const std::vector<std::string>& arguments) {
  std::vector<std::string> words{name};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // fork and exec rather than spawn: the child asks to die with the simulator,
  // so that no stand-in outlives a killed daemon.
  // A failed exec reports its errno through the pipe; a successful one closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd > 0) {
      dup2(null_fd, 0);
      close(null_fd);
    }
    execve(executable.c_str(), argv.data(), environ);
    const int error = errno;
    [[maybe_unused]] ssize_t n = write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n > 0) {
    waitpid(pid, nullptr, 0);
    return -1;
  }
  started_.push_back(pid);
  return pid;
}

void Children::reap() {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

void Children::stop_all() {
  std::vector<pid_t> pids = started_;
  for (pid_t pid : current_children())
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
  std::erase_if(pids, [](pid_t pid) { return !alive(pid); });
  end_processes(pids);
  // Orphans of what just ended are adopted now; end them too.
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> adopted = current_children();
    if (adopted.empty()) break;
    end_processes(adopted);
  }
  started_.clear();
}

}  // namespace termsim
