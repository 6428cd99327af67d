// A sample program with one window that prints every "RMSG_SYSTEM" it receives as
// "<wParam> <lParam>" (hex) on standard output, after "ready" once it serves.
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "user/automation.h"
#include "winuser.h"

namespace {

// Holds the registered message id. It stays 0 until main registers the message, and 0 there means
// registration failed.
UINT g_system_message = 0;

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == g_system_message) {
    // Prints wParam, then lParam, in hex and flushes at once, because the test reads this output
    // from a file one finished line at a time.
    std::printf("0x%lx 0x%lx\n", static_cast<unsigned long>(wparam), static_cast<unsigned long>(lparam));
    std::fflush(stdout);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication is built, so no display is needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qt(argc, argv);
  if (!user::automation::start()) return 1;
  g_system_message = RegisterWindowMessage(L"RMSG_SYSTEM");
  WNDCLASS wc{};
  wc.lpfnWndProc = window_proc;
  wc.lpszClassName = L"KeySample";
  if (!g_system_message || !RegisterClass(&wc)) return 1;
  HWND hwnd = CreateWindowEx(0, L"KeySample", L"KeySample", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
  if (!hwnd) return 1;
  // Printed only once the window exists, so a reader that waits for "ready" sends nothing too
  // early.
  std::printf("ready\n");
  std::fflush(stdout);
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  user::automation::stop();
  return 0;
}
