/*
 * Logs every message a shared window procedure receives into a per-object list, which other
 * threads read under that object's mutex. Before creating its window, the constructor marks itself
 * in a thread-local slot. The procedure binds any handle it has not seen to that marked object in
 * a process-wide map, so messages sent during creation are already recorded. The destructor
 * destroys the window before erasing its map entry, so teardown messages are logged too.
 */
#include "recorder.h"

#include <map>

namespace testing_support {

namespace {
std::mutex map_mutex;
std::map<HWND, RecorderWindow*> windows;
thread_local RecorderWindow* creating = nullptr;
}  // namespace

RecorderWindow::RecorderWindow() {
  // A function-local static runs the class registration once per process, however many windows are
  // made.
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &RecorderWindow::proc;
    wc.lpszClassName = L"Recorder";
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
  creating = this;
  hwnd_ = CreateWindowEx(0, L"Recorder", L"recorder", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                         nullptr, nullptr, nullptr);
  creating = nullptr;
}

RecorderWindow::~RecorderWindow() {
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  std::lock_guard lock(map_mutex);
  windows.erase(hwnd_);
}

int RecorderWindow::count(UINT message) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (auto& m : seen_) n += m.message == message;
  return n;
}

std::vector<WPARAM> RecorderWindow::wparams(UINT message) const {
  std::lock_guard lock(mutex_);
  std::vector<WPARAM> out;
  for (auto& m : seen_)
    if (m.message == message) out.push_back(m.wParam);
  return out;
}

LRESULT CALLBACK RecorderWindow::proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  RecorderWindow* self = nullptr;
  {
    std::lock_guard lock(map_mutex);
    if (creating && !windows.count(hwnd)) windows[hwnd] = creating;
    auto it = windows.find(hwnd);
    if (it != windows.end()) self = it->second;
  }
  // A handle that was never bound, or whose entry has been erased, goes straight to DefWindowProc
  // and is not recorded.
  if (!self) return DefWindowProc(hwnd, message, wparam, lparam);
  {
    std::lock_guard lock(self->mutex_);
    MSG m{};
    m.hwnd = hwnd, m.message = message, m.wParam = wparam, m.lParam = lparam;
    self->seen_.push_back(m);
  }
  if (self->on_message) return self->on_message(message, wparam, lparam);
  return DefWindowProc(hwnd, message, wparam, lparam);
}

}  // namespace testing_support
