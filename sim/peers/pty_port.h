// One simulated serial port: a pty whose slave the device entry ($ROOT/dev/COMn)
// links to, with a peer on the master side. A thread reads what the program
// writes, hands it to the peer and writes the peer's answers when they fall due.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "peer.h"
#include "traffic_log.h"

namespace sim {

class PtyPort : private PeerLink {
 public:
  // Opens the pty (raw, 9600 baud until the program sets its own); throws
  // std::system_error when that fails. The entry is made by the first set_peer.
  PtyPort(std::string name, std::string entry_path, size_t waiting_limit = kWaitingLimit);
  ~PtyPort();  // removes the entry
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  // Swaps the peer; description names it in `state`. A null peer is "absent":
  // the device entry goes away until the next peer. Throws std::system_error
  // when the entry cannot be made.
  void set_peer(std::string description, std::unique_ptr<Peer> peer);
  void signal(DriverSignal signal);

  std::string peer_description() const;
  const TrafficLog& traffic() const { return traffic_; }
  // Bytes of the peer's answers waiting to go onto the line to the program.
  size_t waiting_bytes() const;

  // At most this much waits for the program by default (one answer may take it
  // over): then
  // the port reads nothing more of what the program writes, and the program's
  // writes wait once the line's own buffer is full, as on a real line.
  static constexpr size_t kWaitingLimit = 64 * 1024;
  const std::string& slave_path() const { return slave_path_; }
  const std::string& port_name() const override { return name_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    Bytes bytes;
    std::chrono::milliseconds after;
    Clock::time_point due;
    bool timed = false;
  };

  // PeerLink, used by the peer from inside its calls (the port's lock is held).
  void send(std::span<const uint8_t> bytes, std::chrono::milliseconds after) override;
  void discard_pending() override {
    queue_.clear();
    waiting_ = 0;
  }
  unsigned speed() const override;

  void run();
  void wake();
  void write_due(Clock::time_point now);  // lock held
  void log(Direction direction, std::span<const uint8_t> bytes);  // lock held
  void make_entry();
  void remove_entry();

  const std::string name_;
  const std::string entry_path_;
  const size_t waiting_limit_;
  std::string slave_path_;
  int master_ = -1;
  int keeper_ = -1;  // the slave held open, so the master never sees a hang-up
  int wake_[2] = {-1, -1};

  mutable std::mutex mutex_;
  std::unique_ptr<Peer> peer_;
  std::string description_ = std::string("absent");
  std::deque<Pending> queue_;
  size_t waiting_ = 0;  // bytes in queue_
  Clock::time_point line_free_{};
  bool stopping_ = false;
  TrafficLog traffic_;
  std::thread thread_;
};

}  // namespace sim
