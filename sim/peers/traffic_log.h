// The bytes exchanged on one port, each way, with the time they passed.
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
  explicit TrafficLog(size_t max_entries = 4096) : max_(max_entries) {}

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
  size_t max_;
};

}  // namespace sim
