// The rapid-exhaust row of the switch monitor: its event, message and traces.
#include "../common/switch_monitor_cases.h"
#include "PresmorMonitor.h"

namespace {

using namespace switch_monitor_testing;

// The instance as the program defines it: file-scope state and a thread
// function that takes no argument.
SwitchMonitor g_emergency(kEmergencyMonitorSpec);
DWORD WINAPI emergency_entry(LPVOID) { return g_emergency.Run(); }

const Instance kInstances[] = {
    {"emergency", &g_emergency, emergency_entry, L"SMSWChangeEvent", 0x1180,
     ".\\PresmorDlg.cpp\t460\tCPresmorDlg::emergency_monitor\tOpen GM Event Success\n",
     ".\\PresmorDlg.cpp\t821\tEmergencyThread\tStart Emergency BP button moniter\n",
     ".\\PresmorDlg.cpp\t829\tEmergencyThread\t\n",
     ".\\PresmorDlg.cpp\t837\tEmergencyThread\tGM Switch Pressd\n"},
};

INSTANTIATE_TEST_SUITE_P(Instances, SwitchMonitorTest, ::testing::ValuesIn(kInstances),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
