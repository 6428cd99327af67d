// Cross-thread SendMessage round trips per second (a worker sends, the UI
// thread's handler returns) against a bare event ping-pong, in one run.
#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "windows.h"

namespace {

constexpr int kRounds = 20000;
constexpr UINT WM_PING = WM_USER + 10;

LRESULT CALLBACK proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  return m == WM_PING ? static_cast<LRESULT>(w + 1) : DefWindowProc(hwnd, m, w, l);
}

double send_rate() {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = L"BenchPing";
  RegisterClass(&wc);
  HWND hwnd = CreateWindowEx(0, L"BenchPing", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  std::atomic<bool> done{false};
  auto start = std::chrono::steady_clock::now();
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) SendMessage(hwnd, WM_PING, static_cast<WPARAM>(i), 0);
    done = true;
    PostMessage(hwnd, WM_NULL, 0, 0);
  });
  MSG msg;
  while (!done && GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
  worker.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DestroyWindow(hwnd);
  return kRounds / seconds;
}

double event_rate() {
  HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  auto start = std::chrono::steady_clock::now();
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      SetEvent(ping);
      WaitForSingleObject(pong, INFINITE);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    WaitForSingleObject(ping, INFINITE);
    SetEvent(pong);
  }
  worker.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  CloseHandle(ping);
  CloseHandle(pong);
  return kRounds / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  double sends = send_rate();
  double events = event_rate();
  std::printf("SendMessage round trips/s: %.0f\nevent ping-pong round trips/s: %.0f\nratio: %.3f\n", sends,
              events, sends / events);
  return 0;
}
