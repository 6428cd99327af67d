// WM_DETECT_EVENT: posted by a test dialog's detect thread to its own dialog when
// a driver event was signalled; wParam is always DETECT_EVENT_WPARAM, lParam a
// detect code of that thread.
#pragma once

#include <afxwin.h>

#define WM_DETECT_EVENT (WM_USER + 0x4D2)
#define DETECT_EVENT_WPARAM 1000

// DetectThread of the key test
#define DETECT_GM_CHANGE 1
#define DETECT_SMSW_CHANGE 2

// AcDetectThread of the power test
#define DETECT_AC_ON 1
#define DETECT_AC_OFF 2
#define DETECT_BATTERY_WARNING 3
