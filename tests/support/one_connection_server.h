// A device stand-in for tests: listens at a path, takes one connection and hands
// it to `serve` on a thread of its own; the connection is closed when serve
// returns. Leaving the scope stops listening and waits for the thread.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "kernel/local_socket.h"

namespace testing_support {

class OneConnectionServer {
 public:
  OneConnectionServer(const std::filesystem::path& path, std::function<void(int fd)> serve) {
    listener_ = kernel::local_socket::listen_at(path.string(), 1);
    if (listener_ < 0) std::abort();
    thread_ = std::thread([this, serve = std::move(serve)] {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      serve(fd);
      close(fd);
    });
  }
  ~OneConnectionServer() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  OneConnectionServer(const OneConnectionServer&) = delete;
  OneConnectionServer& operator=(const OneConnectionServer&) = delete;

 private:
  int listener_ = -1;
  std::thread thread_;
};

}  // namespace testing_support
