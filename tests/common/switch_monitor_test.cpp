// The switch monitor on a row of the test's own: one message per signal with the
// row's traces, a pending signal discarded, stops that wake the thread. The
// programs' rows are tested under their programs.
#include "switch_monitor_cases.h"

namespace {

using namespace switch_monitor_testing;

constexpr UINT WM_SWITCH_PRESSED = WM_APP + 7;

const SwitchMonitorSpec kTestSpec = {
    L"TestSwitchEvent",
    WM_SWITCH_PRESSED,
    L"CTestDlg::start_monitor",
    L"TestThread",
    L".\\TestDlg.cpp",
    L"%s\t%d\t%s\tStart Test Monitor\n",
    10, 20, 30,
    40, 50, 60,
};

SwitchMonitor g_test(kTestSpec);
DWORD WINAPI test_entry(LPVOID) { return g_test.Run(); }

const Instance kInstances[] = {
    {"test", &g_test, test_entry, L"TestSwitchEvent", WM_SWITCH_PRESSED,
     ".\\TestDlg.cpp\t20\tCTestDlg::start_monitor\tOpen GM Event Success\n",
     ".\\TestDlg.cpp\t40\tTestThread\tStart Test Monitor\n",
     ".\\TestDlg.cpp\t50\tTestThread\t\n",
     ".\\TestDlg.cpp\t60\tTestThread\tGM Switch Pressd\n"},
};

INSTANTIATE_TEST_SUITE_P(Instances, SwitchMonitorTest, ::testing::ValuesIn(kInstances),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
