// Cross-thread SendMessage round trips per second (a worker sends, the Qt
// thread's handler returns) against a bare event ping-pong, in one run, and the
// CPU each takes: in % of one core while it runs and in microseconds a round trip.
#include <QApplication>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "windows.h"

namespace {

// The same count drives both loops and is the divisor in measure, so each rate and each per-round
// CPU figure is for exactly this many round trips.
constexpr int kRounds = 100000;

// Adds user and system time of the whole process, every thread included, in seconds: 1 s user plus
// 250000 µs system gives 1.25.
double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Figure {
  double rate;        // round trips a second
  double cpu_core;    // % of one core
  double cpu_per_us;  // CPU microseconds a round trip
};

template <class Run>
Figure measure(Run run) {
  // CPU and wall time are read around run alone. With 100000 rounds in 2 s wall and 3 s CPU, the
  // result is 50000 a second, 150 % of a core (two busy threads can pass 100) and 30 µs of CPU a
  // round trip.
  const double cpu0 = process_cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  run();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = process_cpu_seconds() - cpu0;
  return {kRounds / wall, 100.0 * cpu / wall, 1e6 * cpu / kRounds};
}
constexpr UINT WM_PING = WM_USER + 10;

LRESULT CALLBACK proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  // WM_PING answers with its wParam plus one, so each SendMessage waits for a value made on the
  // window's own thread.
  return m == WM_PING ? static_cast<LRESULT>(w + 1) : DefWindowProc(hwnd, m, w, l);
}

Figure send_rate() {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = L"BenchPing";
  RegisterClass(&wc);
  // The window belongs to the main thread, so the worker's SendMessage is served only while this
  // thread pumps messages below.
  HWND hwnd = CreateWindowEx(0, L"BenchPing", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  Figure f = measure([&] {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      for (int i = 0; i < kRounds; ++i) SendMessage(hwnd, WM_PING, static_cast<WPARAM>(i), 0);
      // done is set before the post, so the WM_NULL wakes GetMessage, and the loop then sees done
      // and stops instead of blocking for good.
      done = true;
      PostMessage(hwnd, WM_NULL, 0, 0);
    });
    MSG msg;
    while (!done && GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    worker.join();
  });
  DestroyWindow(hwnd);
  return f;
}

Figure event_rate() {
  // Both events auto-reset and start unsignalled, so each SetEvent lets exactly one wait through
  // and the two threads move in lockstep.
  HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  Figure f = measure([&] {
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
  });
  CloseHandle(ping);
  CloseHandle(pong);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform the caller already set.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  Figure sends = send_rate();
  Figure events = event_rate();
  std::printf("SendMessage to the Qt thread: %8.0f round trips/s, CPU %5.1f %% of a core, %5.2f us a round trip\n",
              sends.rate, sends.cpu_core, sends.cpu_per_us);
  std::printf("event ping-pong:              %8.0f round trips/s, CPU %5.1f %% of a core, %5.2f us a round trip\n",
              events.rate, events.cpu_core, events.cpu_per_us);
  // Above 1, SendMessage round trips outrun the bare event ping-pong.
  std::printf("SendMessage / event ping-pong: %.3f\n", sends.rate / events.rate);
  return 0;
}
