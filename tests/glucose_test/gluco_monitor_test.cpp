// The slot-switch row of the switch monitor: its event, message and traces, a
// missing event, and a start after a stop.
#include "../common/switch_monitor_cases.h"
#include "GlimmetMonitor.h"

namespace {

using namespace switch_monitor_testing;

// The instance as the program defines it: file-scope state and a thread
// function that takes no argument.
SwitchMonitor g_gluco(kGlucoMonitorSpec);
DWORD WINAPI gluco_entry(LPVOID) { return g_gluco.Run(); }

const Instance kInstances[] = {
    {"gluco", &g_gluco, gluco_entry, L"GMChangeEvent", 0x8E48,
     ".\\GlimmetDlg.cpp\t163\tCGlimmetDlg::start_gluco_monitor\tOpen GM Event Success\n",
     ".\\GlimmetDlg.cpp\t178\tGlucoMonitorThread\tStart Gluco Meter Detect Monitor\n",
     ".\\GlimmetDlg.cpp\t186\tGlucoMonitorThread\t\n",
     ".\\GlimmetDlg.cpp\t194\tGlucoMonitorThread\tGM Switch Pressd\n"},
};

INSTANTIATE_TEST_SUITE_P(Instances, SwitchMonitorTest, ::testing::ValuesIn(kInstances),
                         [](const auto& info) { return std::string(info.param.name); });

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
  g_counted[1] = WM_GM_CHANGE;
  g_counts[1] = 0;
  HWND window = make_window();
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, L"GMChangeEvent");
  for (int round = 1; round <= 2; ++round) {
    g_gluco.Start(window, gluco_entry);
    ASSERT_TRUE(pump_until([&] { return kernel::event_waiter_count(event) == 1; }));
    SetEvent(event);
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
