// Runs this thread's message loop until a condition holds (bounded).
#pragma once

#include <chrono>
#include <functional>

#include "winuser.h"

namespace testing_support {

// Dispatches messages until done() holds; false if it did not within the limit.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // A thread timer bounds each wait, so that the limit is checked.
  UINT_PTR guard = SetTimer(nullptr, 0, 50, nullptr);
  bool ok = false;
  while (!(ok = done()) && std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    if (!GetMessage(&msg, nullptr, 0, 0)) break;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  KillTimer(nullptr, guard);
  return ok;
}

}  // namespace testing_support
