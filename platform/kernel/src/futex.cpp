// Futex calls. Words that may live in shared mappings take the shared calls.
#include "futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace kernel::detail {

// The word is handed to the kernel as a plain uint32_t, so the atomic must have the same size and
// no lock of its own.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
static_assert(std::atomic<uint32_t>::is_always_lock_free);

namespace {
// Process scope adds FUTEX_PRIVATE_FLAG. The shared calls leave it off, so sleepers in other
// processes that map the same word are matched.
int op(int base, FutexScope scope) { return scope == FutexScope::process ? base | FUTEX_PRIVATE_FLAG : base; }
}  // namespace

bool futex_wait(std::atomic<uint32_t>* word, uint32_t expected, clock::steady::time_point deadline,
                FutexScope scope) {
  timespec at{};
  timespec* timeout = nullptr;
  if (deadline != clock::steady::time_point::max()) {
    // A deadline already reached returns false without a system call; max() means waiting with no
    // timeout.
    if (clock::steady::now() >= deadline) return false;
    // steady_clock is CLOCK_MONOTONIC, the clock of an absolute FUTEX_WAIT_BITSET.
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    // Example: 2.5 s since the clock's epoch gives tv_sec 2 and tv_nsec 500000000.
    at.tv_sec = static_cast<time_t>(ns / 1000000000);
    at.tv_nsec = static_cast<long>(ns % 1000000000);
    timeout = &at;
  }
  // The kernel sleeps only while *word still equals expected; otherwise it returns at once with
  // EAGAIN.
  long r = syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op(FUTEX_WAIT_BITSET, scope), expected, timeout,
                   nullptr, FUTEX_BITSET_MATCH_ANY);
  // A wake, EAGAIN and EINTR all return true, so callers must check the word again.
  if (r == -1 && errno == ETIMEDOUT) return false;
  return true;
}

void futex_wake_all(std::atomic<uint32_t>* word, FutexScope scope) {
  // INT_MAX wakes every sleeper on the word.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op(FUTEX_WAKE, scope), INT_MAX, nullptr, nullptr, 0);
}

}  // namespace kernel::detail
