// Client side of the UI automation endpoints, and routing of messages to windows
// of other processes.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "controls.h"
#include "kernel/paths.h"
#include "user/automation.h"
#include "user/window.h"
#include "winbase.h"

namespace user::automation {

namespace {

// Partial sends loop until every byte is written, and EINTR is retried. MSG_NOSIGNAL makes a
// closed peer an error return instead of SIGPIPE; an error or a zero write gives false.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Process 4321, for example, gets <run folder>/ui/4321.sock.
std::string endpoint_path(int pid) { return kernel::run_folder() + "/ui/" + std::to_string(pid) + ".sock"; }

std::vector<Endpoint> endpoints() {
  std::vector<Endpoint> out;
  std::string folder = kernel::run_folder() + "/ui";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return out;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // Only names longer than ".sock" that end in it are considered.
    if (name.size() <= 5 || name.substr(name.size() - 5) != ".sock") continue;
    char* end = nullptr;
    long pid = std::strtol(name.c_str(), &end, 10);
    // The part before ".sock" must be a positive decimal pid and nothing else: for "12a.sock", end
    // points at "a.sock", so it is skipped.
    if (pid <= 0 || std::string(end) != ".sock") continue;
    // Signal 0 only probes for the process. EPERM means it exists under another user, so it is
    // kept; sockets of dead processes are skipped.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) continue;
    out.push_back({static_cast<int>(pid), folder + "/" + name});
  }
  closedir(dir);
  // Sorted by pid, since readdir gives no order.
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
  return out;
}

// Returns -1 for a connection, timeout or malformed reply; 0 with the text after "ok\n"; or the
// error code, 1 or 2, with its message.
int request(const std::string& socket_path, const std::string& line, std::string& body, int timeout_ms) {
  body.clear();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must fit together with its terminating NUL.
  if (socket_path.size() >= sizeof(addr.sun_path)) return -1;
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  std::string out = line + "\n";
  if (!write_all(fd, out.data(), out.size())) {
    close(fd);
    return -1;
  }
  // Closing the write half marks the end of the request.
  shutdown(fd, SHUT_WR);
  std::string reply;
  // The deadline covers the whole reply, not each read.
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
    // "error\t2\tno control x\n" gives code 2 and the body "no control x". A code other than 2
    // becomes 1; with no second tab, the code is 1 and the body empty.
    auto tab = reply.find('\t', 6);
    int code = tab == std::string::npos ? 1 : std::atoi(reply.substr(6, tab - 6).c_str());
    body = tab == std::string::npos ? "" : reply.substr(tab + 1);
    while (!body.empty() && body.back() == '\n') body.pop_back();
    return code == 2 ? 2 : 1;
  }
  // Any other reply, an empty one included, counts as a failure.
  return -1;
}

}  // namespace user::automation

namespace user {

// Sends "route", then send or post, the window's id in its process, the message, wparam and
// lparam, tab-separated, to the endpoint of the owning process with the default timeout.
bool route_foreign(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, bool send, LRESULT* result) {
  std::string line = std::string("route\t") + (send ? "send" : "post") + "\t" + std::to_string(foreign_id(hwnd)) +
                     "\t" + std::to_string(message) + "\t" + std::to_string(wparam) + "\t" +
                     std::to_string(lparam);
  std::string body;
  int code = automation::request(automation::endpoint_path(foreign_pid(hwnd)), line, body);
  // Any failure, including an error reply, reads as an invalid window handle.
  if (code != 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // strtoll reads the decimal result and stops at the trailing newline.
  if (result) *result = static_cast<LRESULT>(std::strtoll(body.c_str(), nullptr, 10));
  return true;
}

}  // namespace user
