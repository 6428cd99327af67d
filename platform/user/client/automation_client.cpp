// Client side of the UI automation endpoints.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "kernel/local_socket.h"
#include "kernel/paths.h"
#include "user/automation_client.h"

namespace user::automation {

std::string endpoint_path(int pid) { return kernel::run_folder() + "/ui/" + std::to_string(pid) + ".sock"; }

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
    if (pid <= 0 || std::string(end) != ".sock") continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) continue;
    out.push_back({static_cast<int>(pid), folder + "/" + name});
  }
  closedir(dir);
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
  return out;
}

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
