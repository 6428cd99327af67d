// The slot-switch monitor of this program: its row of the shared switch monitor,
// the monitor as file-scope state and its thread.
#include "GlimmetDlg.h"
#include "ScmDriver.h"

const SwitchMonitorSpec kGlucoMonitorSpec = {
    GM_CHANGE_EVENT_NAME,
    WM_GM_CHANGE,
    L"CGlimmetDlg::start_gluco_monitor",
    L"GlucoMonitorThread",
    L".\\GlimmetDlg.cpp",
    L"%s\t%d\t%s\tStart Gluco Meter Detect Monitor\n",
    157, 163, 172,
    178, 186, 194,
};

static SwitchMonitor g_GlucoMonitor(kGlucoMonitorSpec);

DWORD GlucoMonitorThread() { return g_GlucoMonitor.Run(); }

static DWORD WINAPI GlucoMonitorThreadEntry(LPVOID) { return GlucoMonitorThread(); }

void CGlimmetDlg::start_gluco_monitor(HWND hOwner) { g_GlucoMonitor.Start(hOwner, GlucoMonitorThreadEntry); }

void CGlimmetDlg::stop_gluco_monitor() { g_GlucoMonitor.Stop(); }

