// The switch monitor: one message per signal, a pending signal discarded, stops
// that wake the thread and release everything, and a missing event.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "GlimmetMonitor.h"
#include "PresmorMonitor.h"
#include "ScmDriver.h"
#include "SwitchMonitor.h"
#include "kernel/object.h"
#include "support/debug_capture.h"
#include "pump.h"
#include "temp_root.h"
#include "windows.h"

using testing_support::DebugCapture;
using testing_support::pump_pending;
using testing_support::pump_until;
using testing_support::TempRoot;

namespace {

// A window that counts the messages it gets.
std::atomic<int> g_counts[2];
// Slot 0 is set to the parameter's message in SetUp and cleared in TearDown, while slot 1 is set
// only by the restart test, so the two users never share a counter.
UINT g_counted[2];

// A message matching either slot bumps that slot's atomic counter, and every message is still
// passed to DefWindowProc so the window otherwise behaves normally.
LRESULT CALLBACK counting_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  for (int i = 0; i < 2; ++i)
    if (message == g_counted[i]) ++g_counts[i];
  return DefWindowProc(hwnd, message, w, l);
}

HWND make_window() {
  // The function-local static runs the registration lambda once per process, so each later call
  // only creates a window; a failed registration shows up as a null window, which SetUp asserts
  // against.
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

// The instances as the programs define them: file-scope state and a thread
// function that takes no argument.
SwitchMonitor g_gluco(kGlucoMonitorSpec);
SwitchMonitor g_emergency(kEmergencyMonitorSpec);
// The entry takes no argument, so it reaches its monitor through the file-scope instance, and
// Run's return value becomes the thread's exit code.
DWORD WINAPI gluco_entry(LPVOID) { return g_gluco.Run(); }
DWORD WINAPI emergency_entry(LPVOID) { return g_emergency.Run(); }

// Each row holds one monitor's event name, its posted message id and the exact debug traces its
// open, start, wake and press write.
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

const Instance kInstances[] = {
    {"gluco", &g_gluco, gluco_entry, L"GMChangeEvent", 0x8E48,
     ".\\GlimmetDlg.cpp\t163\tCGlimmetDlg::start_gluco_monitor\tOpen GM Event Success\n",
     ".\\GlimmetDlg.cpp\t178\tGlucoMonitorThread\tStart Gluco Meter Detect Monitor\n",
     ".\\GlimmetDlg.cpp\t186\tGlucoMonitorThread\t\n",
     ".\\GlimmetDlg.cpp\t194\tGlucoMonitorThread\tGM Switch Pressd\n"},
    {"emergency", &g_emergency, emergency_entry, L"SMSWChangeEvent", 0x1180,
     ".\\PresmorDlg.cpp\t460\tCPresmorDlg::emergency_monitor\tOpen GM Event Success\n",
     ".\\PresmorDlg.cpp\t821\tEmergencyThread\tStart Emergency BP button moniter\n",
     ".\\PresmorDlg.cpp\t829\tEmergencyThread\t\n",
     ".\\PresmorDlg.cpp\t837\tEmergencyThread\tGM Switch Pressd\n"},
};

// This lets gtest print a row by its name rather than as raw bytes.
void PrintTo(const Instance& in, std::ostream* out) { *out << in.name; }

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
    // Stopping first ends the thread before its event handle and window go away; a test that
    // already stopped makes this a second Stop, which does nothing.
    GetParam().monitor->Stop();
    CloseHandle(driver_event_);
    DestroyWindow(window_);
    g_counted[0] = 0;
  }
  int messages() const { return g_counts[0]; }
  // The monitor thread is the only waiter, so a count of one means it is blocked on the event and
  // a SetEvent now reaches it.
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
  // Dispatching whatever was posted but not yet handled makes the count below final, proving the
  // stop itself posted no message.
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
  // The signal is set before the thread exists, yet the expected count stays 0, so the monitor
  // clears it before its first wait.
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
  // This second Stop on a monitor that is already stopped must neither block nor post anything.
  in.monitor->Stop();
  pump_pending();
  EXPECT_EQ(messages(), 0);
  // A signal now reaches nobody: it stays in the event.
  SetEvent(driver_event_);
  // A zero-timeout wait returns WAIT_OBJECT_0 only while the event is still signaled, so no thread
  // consumed it.
  EXPECT_EQ(WaitForSingleObject(driver_event_, 0), WAIT_OBJECT_0);
}

INSTANTIATE_TEST_SUITE_P(Instances, SwitchMonitorTest, ::testing::ValuesIn(kInstances),
                         [](const auto& info) { return std::string(info.param.name); });

// No fixture runs here, so no driver event exists and the open fails with ERROR_FILE_NOT_FOUND,
// yet started() still reports true.
TEST(SwitchMonitorMissingEvent, TracesTheErrorAndStopsCleanlyTwice) {
  TempRoot root;
  DebugCapture debug;
  HWND window = make_window();
  g_gluco.Start(window, gluco_entry);
  EXPECT_TRUE(g_gluco.started());
  EXPECT_TRUE(debug.contains(
      ".\\GlimmetDlg.cpp\t157\tCGlimmetDlg::start_gluco_monitor"
      "Create GM Event Fail : " + std::to_string(ERROR_FILE_NOT_FOUND) + "\n"))
      << debug.text();
  EXPECT_FALSE(debug.contains("Start Gluco Meter Detect Monitor"));
  g_gluco.Stop();
  EXPECT_FALSE(g_gluco.started());
  g_gluco.Stop();
  // An event made after the start is not watched.
  HANDLE late = CreateEvent(nullptr, FALSE, FALSE, L"GMChangeEvent");
  SetEvent(late);
  EXPECT_EQ(WaitForSingleObject(late, 0), WAIT_OBJECT_0);
  CloseHandle(late);
  DestroyWindow(window);
}

TEST(SwitchMonitorRestart, StartsAgainAfterAStop) {
  TempRoot root;
  // This test is not parameterised, so it counts WM_GM_CHANGE in slot 1 and leaves slot 0 for the
  // fixture.
  g_counted[1] = WM_GM_CHANGE;
  g_counts[1] = 0;
  HWND window = make_window();
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, L"GMChangeEvent");
  for (int round = 1; round <= 2; ++round) {
    g_gluco.Start(window, gluco_entry);
    ASSERT_TRUE(pump_until([&] { return kernel::event_waiter_count(event) == 1; }));
    SetEvent(event);
    // The count must reach the round number (1, then 2), so the monitor restarted in round two
    // posts its own message.
    ASSERT_TRUE(pump_until([&] { return g_counts[1] == round; }));
    g_gluco.Stop();
  }
  pump_pending();
  EXPECT_EQ(g_counts[1], 2);
  g_counted[1] = 0;
  CloseHandle(event);
  DestroyWindow(window);
}

}  // namespace
