// Polls a condition until it holds or a deadline passes.
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

// Looks at `condition` every `every` until it holds or `limit` has passed; the
// result of the last look (taken after the limit too).
template <class Condition>
bool eventually(Condition condition, std::chrono::steady_clock::duration limit = std::chrono::seconds(30),
                std::chrono::steady_clock::duration every = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace testing_support
