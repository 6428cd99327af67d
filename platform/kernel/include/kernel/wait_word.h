// A word the threads of one process sleep on until it changes: a counter that
// every change advances, and a count of sleepers, so that a change nobody waits
// for costs no system call.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kernel {

class WaitWord {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  uint32_t load() const { return value_.load(std::memory_order_seq_cst); }
  // Counts a change; wake() then wakes whoever sleeps on the word.
  void advance() { value_.fetch_add(1, std::memory_order_seq_cst); }
  void wake();
  // Sleeps while the word still holds `seen`, until woken or the deadline.
  void wait(uint32_t seen, time_point deadline);

 private:
  std::atomic<uint32_t> value_{0};
  std::atomic<uint32_t> sleepers_{0};
};

}  // namespace kernel
