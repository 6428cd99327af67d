// The UI automation endpoint of this process: one serving thread on a Unix
// socket, one request parser, and the process's target behind them.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include "kernel/local_socket.h"
#include "kernel/paths.h"
#include "user/automation.h"
#include "user/automation_request.h"
#include "user/automation_target.h"

namespace user::automation {

namespace {

constexpr size_t kMaxRequestLine = 4096;
constexpr std::chrono::milliseconds kRequestTime{3000};  // real time for the whole request line
constexpr size_t kMaxWaiting = 16;

// A request is whole at its newline, or at the client's end of the stream.
size_t line_end(const std::string& bytes, bool ended) {
  const size_t newline = bytes.find('\n');
  return newline != std::string::npos ? newline + 1 : ended ? bytes.size() : 0;
}

void serve_connection(int fd, const std::string& bytes) {
  if (!kernel::local_socket::peer_is_same_user(fd)) return;
  kernel::local_socket::write_all(fd, answer(bytes), std::chrono::steady_clock::now() + kRequestTime);
}

class Server {
 public:
  bool start() {
    std::string folder = kernel::run_folder() + "/ui";
    mkdir(folder.c_str(), 0700);
    path_ = endpoint_path(getpid());
    listen_fd_ = kernel::local_socket::listen_at(path_, 16);
    if (listen_fd_ < 0) return false;
    chmod(path_.c_str(), 0600);
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
    return true;
  }
  void stop() {
    if (listen_fd_ < 0) return;
    uint64_t one = 1;
    if (write(stop_fd_, &one, sizeof(one)) < 0) {
    }
    thread_.join();
    close(listen_fd_);
    close(stop_fd_);
    listen_fd_ = stop_fd_ = -1;
    unlink(path_.c_str());
  }
  ~Server() { stop(); }

 private:
  // Requests are gathered side by side, so that a slow client holds no one up.
  void run() {
    kernel::local_socket::RequestGatherer gatherer(listen_fd_, {kMaxRequestLine + 1, kRequestTime, kMaxWaiting}, line_end);
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign(1, pollfd{stop_fd_, POLLIN, 0});
      gatherer.add_to(fds);
      if (poll(fds.data(), fds.size(), gatherer.timeout_ms()) < 0 && errno != EINTR) return;
      if (fds[0].revents) return;
      for (auto& request : gatherer.collect()) {
        serve_connection(request.fd, request.bytes);
        close(request.fd);
      }
    }
  }

  std::string path_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::thread thread_;
};

std::mutex& server_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::unique_ptr<Server>& server() {
  static auto* s = new std::unique_ptr<Server>;
  return *s;
}
std::atomic<Target*> g_target{nullptr};

}  // namespace

std::string answer(const std::string& bytes) {
  std::string line = bytes.substr(0, line_end(bytes, true));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  Request request;
  Reply reply;
  if (!parse_request(line, request, reply)) return reply.text;
  Target* target = g_target.load();
  return (target ? *target : window_target()).serve(request).text;
}

namespace {

bool serve(Target* target) {
  std::lock_guard lock(server_mutex());
  if (target) g_target = target;
  if (server()) return true;
  auto s = std::make_unique<Server>();
  if (!s->start()) return false;
  server() = std::move(s);
  return true;
}

}  // namespace

// A target started before stays.
bool start() { return serve(nullptr); }

bool start(Target& target) { return serve(&target); }

void stop() {
  std::lock_guard lock(server_mutex());
  server().reset();
}

}  // namespace user::automation
