// Runs this thread's message loop until a condition holds (bounded).
#pragma once

#include <chrono>
#include <functional>

#include "winuser.h"

namespace testing_support {

// Dispatches messages until done() holds; false if it did not within the limit.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  UINT_PTR guard = SetTimer(nullptr, 0, 20, nullptr);  // bounds each wait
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

// Dispatches whatever is queued now.
inline void pump_pending() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

}  // namespace testing_support
