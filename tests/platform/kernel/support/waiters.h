// Threads that each wait once on a handle, and what their waits returned.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "winbase.h"

namespace testing_support {

class Waiters {
 public:
  // Each thread waits up to limit_ms, long enough to outlast any test step.
  Waiters(HANDLE handle, int count, DWORD limit_ms = 30000) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this, handle, limit_ms] {
        DWORD r = WaitForSingleObject(handle, limit_ms);
        (r == WAIT_OBJECT_0 ? released_ : other_).fetch_add(1);
      });
  }
  ~Waiters() { join(); }
  Waiters(const Waiters&) = delete;
  Waiters& operator=(const Waiters&) = delete;

  void join() {
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  int released() const { return released_.load(); }
  int other() const { return other_.load(); }

 private:
  std::atomic<int> released_{0};
  std::atomic<int> other_{0};
  std::vector<std::thread> threads_;
};

}  // namespace testing_support
