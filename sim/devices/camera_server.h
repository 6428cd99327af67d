// The simulated camera behind dev/CAM1: a SOCK_SEQPACKET socket (owner-only)
// speaking the camera socket protocol. A timer thread at the set rate (real
// time) writes each frame straight into the memory the claiming connection lent
// (a memfd sealed against shrinking and growing; any other is refused).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_config.h"
#include "connections.h"

namespace sim {

// Counts that outlive one camera (since the terminal came up).
struct CameraTotals {
  std::atomic<uint64_t> streams{0};  // streams started
  std::atomic<uint64_t> frames{0};   // frames filled
};

struct CameraState {
  bool claimed = false;
  bool streaming = false;
  uint64_t streams = 0;
  uint64_t frames = 0;
};

// Told of every frame before it is sent, on the camera's timer thread: its stream number,
// sequence and capture time (CLOCK_MONOTONIC microseconds). For benchmarks.
using FrameObserver = std::function<void(uint32_t stream, uint32_t sequence, uint64_t capture_us)>;

class CameraServer {
 public:
  // Binds socket_path (an old entry there is replaced); throws std::system_error.
  CameraServer(std::string socket_path, CameraConfig config, CameraTotals* totals = nullptr,
               FrameObserver observer = {});
  // Removes the entry and ends every connection (a stream on it ends).
  ~CameraServer();
  CameraServer(const CameraServer&) = delete;
  CameraServer& operator=(const CameraServer&) = delete;

  CameraState state() const;
  const CameraConfig& config() const { return config_; }
  const std::string& path() const { return path_; }

  // Connections served at once, as the device servers; one more is closed as soon
  // as it is accepted.
  static constexpr size_t kMaxConnections = 32;

 private:
  struct Mapping {
    unsigned char* data = nullptr;  // the mapped page range
    size_t mapped = 0;
    size_t skip = 0;  // offset of the buffer inside the mapping
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  void accept_loop();
  void serve(Connection& connection);
  std::vector<uint32_t> handle(Connection& c, const std::vector<uint32_t>& words, int fd);
  void tick_loop();
  void release_locked();
  uint32_t queue_locked(Connection& c, const std::vector<uint32_t>& words, int fd);

  std::string path_;
  CameraConfig config_;
  uint32_t sizeimage_ = 0;
  CameraTotals own_totals_;
  CameraTotals* totals_;
  FrameObserver observer_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int reap_[2] = {-1, -1};  // a connection has ended

  mutable std::mutex mutex_;
  std::condition_variable tick_wake_;
  bool stopping_ = false;
  Connections connections_;
  // The claim: one connection at a time.
  Connection* owner_ = nullptr;
  bool streaming_ = false;
  std::vector<Mapping> mappings_;
  std::vector<bool> queued_;
  std::deque<uint32_t> queue_;
  uint32_t sequence_ = 0;
  uint32_t stream_number_ = 0;

  std::thread acceptor_;
  std::thread ticker_;
};

}  // namespace sim
