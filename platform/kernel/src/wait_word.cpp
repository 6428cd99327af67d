#include "kernel/wait_word.h"

#include "futex.h"

namespace kernel {

// A sleeper counts itself before it looks at the word, a waker advances the word
// before it looks at the count: one of the two sees the other.
void WaitWord::wake() {
  if (sleepers_.load(std::memory_order_seq_cst) != 0)
    detail::futex_wake_all(&value_, detail::FutexScope::process);
}

void WaitWord::wait(uint32_t seen, time_point deadline) {
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  if (value_.load(std::memory_order_seq_cst) == seen)
    detail::futex_wait(&value_, seen, deadline, detail::FutexScope::process);
  sleepers_.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace kernel
