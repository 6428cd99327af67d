// The behaviours every row of the switch monitor shows: one message per signal
// with the row's traces, a pending signal discarded, stops that wake the thread.
// A test file defines its rows (Instance) and instantiates SwitchMonitorTest.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "SwitchMonitor.h"
#include "kernel/object.h"
#include "debug_capture.h"
#include "pump.h"
#include "temp_root.h"
#include "windows.h"

namespace switch_monitor_testing {

using testing_support::DebugCapture;
using testing_support::pump_pending;
using testing_support::pump_until;
using testing_support::TempRoot;

// A window that counts the messages it gets.
inline std::atomic<int> g_counts[2];
inline UINT g_counted[2];

inline LRESULT CALLBACK counting_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  for (int i = 0; i < 2; ++i)
    if (message == g_counted[i]) ++g_counts[i];
  return DefWindowProc(hwnd, message, w, l);
}

inline HWND make_window() {
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = counting_proc;
    wc.lpszClassName = L"MonitorOwner";
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowEx(0, L"MonitorOwner", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                        nullptr);
}

struct Instance {
  const char* name;
  SwitchMonitor* monitor;
  LPTHREAD_START_ROUTINE entry;
  const wchar_t* event;
  UINT message;
  const char* open_trace;
  const char* start_trace;
  const char* wake_trace;
  const char* pressed_trace;
};

inline void PrintTo(const Instance& in, std::ostream* out) { *out << in.name; }

class SwitchMonitorTest : public ::testing::TestWithParam<Instance> {
 protected:
  void SetUp() override {
    g_counted[0] = GetParam().message;
    g_counts[0] = 0;
    window_ = make_window();
    ASSERT_NE(window_, nullptr);
    // The driver's side of the event, as the key test or the simulator creates it.
    driver_event_ = CreateEvent(nullptr, FALSE, FALSE, GetParam().event);
    ASSERT_NE(driver_event_, nullptr);
  }
  void TearDown() override {
    GetParam().monitor->Stop();
    CloseHandle(driver_event_);
    DestroyWindow(window_);
    g_counted[0] = 0;
  }
  int messages() const { return g_counts[0]; }
  bool thread_waiting() const { return kernel::event_waiter_count(driver_event_) == 1; }

  TempRoot root_;
  HWND window_ = nullptr;
  HANDLE driver_event_ = nullptr;
};

TEST_P(SwitchMonitorTest, EachSignalPostsOneMessageWithTheTraces) {
  const Instance& in = GetParam();
  DebugCapture debug;
  in.monitor->Start(window_, in.entry);
  ASSERT_TRUE(in.monitor->started());
  ASSERT_TRUE(pump_until([&] { return thread_waiting(); }));
  SetEvent(driver_event_);
  ASSERT_TRUE(pump_until([&] { return messages() == 1; }));
  // The second signal, once the thread waits again, is a second press.
  ASSERT_TRUE(pump_until([&] { return thread_waiting(); }));
  SetEvent(driver_event_);
  ASSERT_TRUE(pump_until([&] { return messages() == 2; }));
  ASSERT_TRUE(pump_until([&] { return thread_waiting(); }));
  in.monitor->Stop();
  pump_pending();
  EXPECT_EQ(messages(), 2);
  EXPECT_EQ(debug.count(in.open_trace), 1u) << debug.text();
  EXPECT_EQ(debug.count(in.start_trace), 1u) << debug.text();
  EXPECT_EQ(debug.count(in.pressed_trace), 2u) << debug.text();
  // Two presses and the stop's wake-up.
  EXPECT_EQ(debug.count(in.wake_trace), 3u) << debug.text();
}

TEST_P(SwitchMonitorTest, SignalPendingBeforeTheStartIsDiscarded) {
  const Instance& in = GetParam();
  SetEvent(driver_event_);
  in.monitor->Start(window_, in.entry);
  // The thread reaches its wait without being released by the old signal.
  ASSERT_TRUE(pump_until([&] { return thread_waiting(); }));
  in.monitor->Stop();
  pump_pending();
  EXPECT_EQ(messages(), 0);
}

TEST_P(SwitchMonitorTest, StopWakesTheThreadPostsNothingAndSecondStopDoesNothing) {
  const Instance& in = GetParam();
  DebugCapture debug;
  in.monitor->Start(window_, in.entry);
  ASSERT_TRUE(pump_until([&] { return thread_waiting(); }));
  in.monitor->Stop();
  EXPECT_FALSE(in.monitor->started());
  // The thread has ended and let go of the event.
  EXPECT_EQ(kernel::event_waiter_count(driver_event_), 0);
  EXPECT_EQ(debug.count(in.wake_trace), 1u);
  EXPECT_EQ(debug.count(in.pressed_trace), 0u);
  in.monitor->Stop();
  pump_pending();
  EXPECT_EQ(messages(), 0);
  // A signal now reaches nobody: it stays in the event.
  SetEvent(driver_event_);
  EXPECT_EQ(WaitForSingleObject(driver_event_, 0), WAIT_OBJECT_0);
}

}  // namespace switch_monitor_testing
