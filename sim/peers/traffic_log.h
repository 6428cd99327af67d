// The bytes exchanged on one port, each way, with the time they passed: the most
// recent passages, at most max_entries of them and max_bytes bytes in all, so
// that a port that never rests neither grows the simulator nor its reply.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <span>
#include <string>

#include "peer.h"

namespace sim {

class TrafficLog {
 public:
  explicit TrafficLog(size_t max_entries = 4096, size_t max_bytes = 64 * 1024)
      : max_(max_entries), max_bytes_(max_bytes) {}

  // hidden: bytes shown as "**" (empty: none).
  void add(Direction direction, std::span<const uint8_t> bytes, std::vector<bool> hidden = {});
  // One line per passage: "HH:MM:SS.mmm program>peer 02 09 00".
  std::string format() const;
  void clear();

 private:
  struct Entry {
    std::chrono::system_clock::time_point when;
    Direction direction;
    Bytes bytes;
    std::vector<bool> hidden;
  };
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
  size_t bytes_ = 0;  // in entries_
  size_t max_;
  size_t max_bytes_;
};

}  // namespace sim
