// The exhaust-button monitor of this program: the shared switch monitor on
// "SMSWChangeEvent", posting WM_SMSW_CHANGE to the dialog.
#include "PresmorDlg.h"

static SwitchMonitor g_EmergencyMonitor(kEmergencyMonitorSpec);

DWORD EmergencyThread() { return g_EmergencyMonitor.Run(); }

static DWORD WINAPI EmergencyThreadEntry(LPVOID) { return EmergencyThread(); }

void CPresmorDlg::emergency_monitor(HWND hOwner) { g_EmergencyMonitor.Start(hOwner, EmergencyThreadEntry); }

void CPresmorDlg::stop_emergency_monitor() { g_EmergencyMonitor.Stop(); }
