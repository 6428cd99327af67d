// The exhaust-button monitor of this program: its row of the shared switch
// monitor, the monitor as file-scope state and its thread.
#include "PresmorDlg.h"
#include "ScmDriver.h"

const SwitchMonitorSpec kEmergencyMonitorSpec = {
    SMSW_CHANGE_EVENT_NAME,
    WM_SMSW_CHANGE,
    L"CPresmorDlg::emergency_monitor",
    L"EmergencyThread",
    L".\\PresmorDlg.cpp",
    L"%s\t%d\t%s\tStart Emergency BP button moniter\n",
    454, 460, 469,
    821, 829, 837,
};

static SwitchMonitor g_EmergencyMonitor(kEmergencyMonitorSpec);

DWORD EmergencyThread() { return g_EmergencyMonitor.Run(); }

static DWORD WINAPI EmergencyThreadEntry(LPVOID) { return EmergencyThread(); }

void CPresmorDlg::emergency_monitor(HWND hOwner) { g_EmergencyMonitor.Start(hOwner, EmergencyThreadEntry); }

void CPresmorDlg::stop_emergency_monitor() { g_EmergencyMonitor.Stop(); }
