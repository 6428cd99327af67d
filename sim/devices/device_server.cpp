#include "device_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "kernel/local_socket.h"

namespace sim {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Until the client sends the first byte of a request or hangs up; false when
// the connection is broken.
bool request_begins(int fd) {
  for (;;) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    const int n = poll(&p, 1, -1);
    if (n > 0) return true;  // a hang-up shows in the read that follows
    if (n < 0 && errno != EINTR) return false;
  }
}

void poke(int fd) {
  char byte = 0;
  while (write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

DeviceServer::DeviceServer(std::string socket_path, Handler handler)
    : path_(std::move(socket_path)), handler_(std::move(handler)) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe");
  // Only this user may drive the device.
  listen_fd_ = kernel::local_socket::listen_at(path_, 16, {kernel::local_socket::Type::stream, true, 0600});
  if (listen_fd_ < 0) {
    int saved = errno;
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
    for (auto& c : connections_)
      if (c.fd >= 0) shutdown(c.fd, SHUT_RDWR);
  }
  poke(wake_[1]);
  acceptor_.join();
  for (auto& c : connections_) c.thread.join();  // each closes its own descriptor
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
    if (fds[1].revents) {
      char bytes[64];
      while (read(wake_[0], bytes, sizeof bytes) > 0) {
      }
      reap_finished(mutex_, connections_);
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!kernel::local_socket::peer_is_same_user(fd)) {
      close(fd);  // another user's process: refused at once
      continue;
    }
    reap_finished(mutex_, connections_);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      close(fd);
      return;
    }
    admit(connections_, kMaxConnections, fd, path_, [this](Connection& c) { serve(c); });
  }
}

void DeviceServer::serve(Connection& connection) {
  const int fd = connection.fd;
  kernel::DeviceRequest request;
  while (request_begins(fd) &&
         kernel::receive_request(fd, request, std::chrono::steady_clock::now() + kRequestTime)) {
    kernel::DeviceReply reply = handler_(request);
    // Never more than the caller's buffer holds.
    if (reply.output.size() > request.out_capacity) reply.output.resize(request.out_capacity);
    if (!kernel::send_reply(fd, reply, std::chrono::steady_clock::now() + kRequestTime)) break;
  }
  finish(connection);
}

// The descriptor is closed at once, so the client sees the end of the stream;
// the acceptor then joins the thread.
void DeviceServer::finish(Connection& connection) {
  {
    std::lock_guard lock(mutex_);
    close(connection.fd);
    connection.fd = -1;
    connection.done = true;
  }
  poke(wake_[1]);
}

}  // namespace sim
