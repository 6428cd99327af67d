// A plain top-level window that records what reaches its procedure.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "winuser.h"

namespace testing_support {

class RecorderWindow {
 public:
  RecorderWindow();
  ~RecorderWindow();
  RecorderWindow(const RecorderWindow&) = delete;
  RecorderWindow& operator=(const RecorderWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  // Called for every message; returns the result (DefWindowProc when unset).
  std::function<LRESULT(UINT, WPARAM, LPARAM)> on_message;
  int count(UINT message) const;
  std::vector<WPARAM> wparams(UINT message) const;

  static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);

 private:
  HWND hwnd_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<MSG> seen_;
};

}  // namespace testing_support
