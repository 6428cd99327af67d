// WM_DETECT_EVENT: posted by a test dialog's detect thread to its own dialog when
// a driver event was signalled; wParam is always DETECT_EVENT_WPARAM, lParam a
// detect code of that thread.
#pragma once

#include "afxwin.h"

#define WM_DETECT_EVENT (WM_USER + 0x4D2)
#define DETECT_EVENT_WPARAM 1000

// DetectThread of the key test
#define DETECT_GM_CHANGE 1
#define DETECT_SMSW_CHANGE 2

// AcDetectThread of the power test
#define DETECT_AC_ON 1
#define DETECT_AC_OFF 2
#define DETECT_BATTERY_WARNING 3

// The loop of a detect thread. Waits without time limit on nEvents events, the
// stop event last, and traces each wait result with pszTrace (one %x); event i
// before the stop event posts WM_DETECT_EVENT with DETECT_EVENT_WPARAM and
// plCodes[i] to the dialog's window. Returns 0 on the stop event, and on a failed
// wait, which would fail again at once for as long as the dialog is up.
DWORD RunDetectLoop(CWnd* pDlg, const HANDLE* phEvents, const LPARAM* plCodes, DWORD nEvents, LPCWSTR pszTrace);
