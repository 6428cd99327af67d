// Serves one device entry: a Unix socket under $ROOT/dev on which every connection
// is one open handle of the device, answered request by request. A connection
// ends, and its descriptor is closed, as soon as its client hangs up, breaks the
// protocol or takes longer than kRequestTime over one request or its reply.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "connections.h"
#include "kernel/device.h"

namespace sim {

class DeviceServer {
 public:
  using Handler = std::function<kernel::DeviceReply(const kernel::DeviceRequest&)>;

  // Binds and listens on socket_path (an old entry there is replaced); throws
  // std::system_error when that fails.
  DeviceServer(std::string socket_path, Handler handler);
  // Removes the entry, ends every connection and joins the threads.
  ~DeviceServer();
  DeviceServer(const DeviceServer&) = delete;
  DeviceServer& operator=(const DeviceServer&) = delete;

  const std::string& path() const { return path_; }

  // Connections served at once; one more is closed as soon as it is accepted.
  static constexpr size_t kMaxConnections = 32;
  // Real time from a request's first byte to its last, and for its reply to go
  // out; an open connection between requests has no limit.
  static constexpr std::chrono::milliseconds kRequestTime{5000};

 private:
  void accept_loop();
  void serve(Connection& connection);
  void finish(Connection& connection);

  std::string path_;
  Handler handler_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};  // the acceptor's: a connection has finished, or stop
  std::mutex mutex_;
  Connections connections_;
  bool stopping_ = false;
  std::thread acceptor_;
};

}  // namespace sim
