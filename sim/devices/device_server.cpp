#include "device_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace sim {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

DeviceServer::DeviceServer(std::string socket_path, Handler handler)
    : path_(std::move(socket_path)), handler_(std::move(handler)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path_.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    fail(path_);
  }
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  if (pipe2(wake_, O_CLOEXEC) != 0) fail("pipe");
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) fail("socket");
  unlink(path_.c_str());
  // Owner-only whatever the umask: only this user may drive the device.
  const mode_t old_mask = umask(0077);
  const int bound = bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  umask(old_mask);
  if (bound != 0 || chmod(path_.c_str(), 0600) != 0 || listen(listen_fd_, 16) != 0) {
    int saved = errno;
    close(listen_fd_);
    close(wake_[0]);
    close(wake_[1]);
    errno = saved;
    fail(path_);
  }
  acceptor_ = std::thread([this] { accept_loop(); });
}

DeviceServer::~DeviceServer() {
  unlink(path_.c_str());
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& c : connections_) shutdown(c.fd, SHUT_RDWR);
  }
  char byte = 0;
  while (write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
  }
  acceptor_.join();
  for (auto& c : connections_) {
    c.thread.join();
    close(c.fd);
  }
  close(listen_fd_);
  close(wake_[0]);
  close(wake_[1]);
}

void DeviceServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
      close(fd);  // another user's process: refused at once
      continue;
    }
    reap_finished();
    std::lock_guard lock(mutex_);
    if (stopping_) {
      close(fd);
      return;
    }
    if (connections_.size() >= kMaxConnections) {
      close(fd);  // refused at once: the client sees the end of the stream
      continue;
    }
    Connection& c = connections_.emplace_back();
    c.fd = fd;
    c.thread = std::thread([this, &c] { serve(c); });
  }
}

void DeviceServer::serve(Connection& connection) {
  kernel::DeviceRequest request;
  while (kernel::receive_request(connection.fd, request)) {
    kernel::DeviceReply reply = handler_(request);
    // Never more than the caller's buffer holds.
    if (reply.output.size() > request.out_capacity) reply.output.resize(request.out_capacity);
    if (!kernel::send_reply(connection.fd, reply)) break;
  }
  // The client learns at once that this connection is over; the descriptor is
  // closed when the connection is reaped.
  shutdown(connection.fd, SHUT_RDWR);
  std::lock_guard lock(mutex_);
  connection.done = true;
}

void DeviceServer::reap_finished() {
  std::list<Connection> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
  for (auto& c : finished) {
    c.thread.join();
    close(c.fd);
  }
}

}  // namespace sim
