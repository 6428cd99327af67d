// Client side of the UI automation endpoints.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>

#include "kernel/local_socket.h"
#include "kernel/paths.h"
#include "user/automation_client.h"

namespace user::automation {

std::string endpoint_path(int pid) { return kernel::run_folder() + "/ui/" + std::to_string(pid) + ".sock"; }

namespace {

// A small file of /proc, read with plain calls: no stream (and no locale) in a
// tool that starts often.
std::string proc_file(int pid, const char* name) {
  const int fd = open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// No process has the pid, or the one that has it has ended and waits for its
// parent. A live process of another user counts as live.
bool process_gone(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  const std::string line = proc_file(pid, "stat");
  const size_t paren = line.rfind(')');
  if (paren == std::string::npos || paren + 2 >= line.size()) return false;
  const char state = line[paren + 2];
  return state == 'Z' || state == 'X';
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The socket of a process that is gone; unlinked only if it is still the file
// looked at first (a new process with the same pid makes a new one).
void drop(const std::string& path, pid_t pid) {
  struct stat first {};
  if (lstat(path.c_str(), &first) != 0 || !S_ISSOCK(first.st_mode)) return;
  if (!process_gone(pid)) return;
  struct stat again {};
  if (lstat(path.c_str(), &again) == 0 && same_file(first, again)) unlink(path.c_str());
}

}  // namespace

std::string program_of(int pid) {
  std::string arg0 = proc_file(pid, "cmdline");
  arg0 = arg0.substr(0, arg0.find('\0'));
  const size_t slash = arg0.find_last_of('/');
  return slash == std::string::npos ? arg0 : arg0.substr(slash + 1);
}

std::vector<Endpoint> endpoints() {
  std::vector<Endpoint> out;
  std::string folder = kernel::run_folder() + "/ui";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return out;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() <= 5 || name.substr(name.size() - 5) != ".sock") continue;
    char* end = nullptr;
    long pid = std::strtol(name.c_str(), &end, 10);
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || std::string(end) != ".sock") continue;
    const std::string path = folder + "/" + name;
    if (process_gone(static_cast<pid_t>(pid))) {
      drop(path, static_cast<pid_t>(pid));
      continue;
    }
    out.push_back({static_cast<int>(pid), path});
  }
  closedir(dir);
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
  return out;
}

void drop_stale_endpoints() { endpoints(); }

int request(const std::string& socket_path, const std::string& line, std::string& body, int timeout_ms) {
  body.clear();
  int fd = kernel::local_socket::connect_to(socket_path);
  if (fd < 0) return -1;
  if (!kernel::local_socket::write_all(fd, line + "\n")) {
    close(fd);
    return -1;
  }
  shutdown(fd, SHUT_WR);
  std::string reply;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      close(fd);
      return -1;
    }
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      close(fd);
      return -1;
    }
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (reply.rfind("ok\n", 0) == 0) {
    body = reply.substr(3);
    return 0;
  }
  if (reply.rfind("error\t", 0) == 0) {
    auto tab = reply.find('\t', 6);
    int code = tab == std::string::npos ? 1 : std::atoi(reply.substr(6, tab - 6).c_str());
    body = tab == std::string::npos ? "" : reply.substr(tab + 1);
    while (!body.empty() && body.back() == '\n') body.pop_back();
    return code == 2 ? 2 : 1;
  }
  return -1;
}

}  // namespace user::automation
