// Futex words shared between threads and, in shared memory, between processes.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/clock.h"

namespace kernel::detail {

// A word in shared memory may have sleepers in other processes; one that only
// this process sees takes the cheaper private calls.
enum class FutexScope { shared, process };

// Sleeps while *word holds expected, until woken or the real deadline has passed.
// Returns false only when the deadline has passed.
bool futex_wait(std::atomic<uint32_t>* word, uint32_t expected, clock::steady::time_point deadline,
                FutexScope scope = FutexScope::shared);
void futex_wake_all(std::atomic<uint32_t>* word, FutexScope scope = FutexScope::shared);

// Bump a word and wake everyone sleeping on it.
inline void bump_and_wake(std::atomic<uint32_t>* word) {
  word->fetch_add(1, std::memory_order_seq_cst);
  futex_wake_all(word);
}

}  // namespace kernel::detail
