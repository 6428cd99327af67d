// The system control driver "SCM1:": its device name, open flags, control codes,
// the sizes its calls pass and the named events the platform's drivers signal.
// The programs call it; the simulated terminal serves it from the same header.
#pragma once

#include "winbase.h"

#define SCM_DEVICE_NAME L"SCM1:"

#define IOCTL_SCM_LED_ON 0x1001u
#define IOCTL_SCM_LED_OFF 0x1002u
#define IOCTL_SCM_BT_ON 0x2001u
#define IOCTL_SCM_BT_RESET 0x2003u
#define IOCTL_SCM_GM_STATUS 0x4001u  // one-byte output: non-zero while the slot switch is pressed
#define IOCTL_SCM_BP_ON 0x5001u
#define IOCTL_SCM_BP_OFF 0x5002u

// Output of IOCTL_SCM_GM_STATUS; every other call has none. No call reads its
// input (the LED calls come with 0 or 1 byte).
#define SCM_GM_STATUS_SIZE 1u

// Driver events; each signal wakes one waiter.
#define GM_CHANGE_EVENT_NAME L"GMChangeEvent"              // glucose slot switch changed
#define SMSW_CHANGE_EVENT_NAME L"SMSWChangeEvent"          // rapid-exhaust button pressed
#define AC_ON_EVENT_NAME L"ACOnEvent"                      // external power connected
#define AC_OFF_EVENT_NAME L"ACOffEvent"                    // external power removed
#define BATTERY_WARNING_EVENT_NAME L"BatteryWarningEvent"  // battery gauge error

#define DRIVER_EVENT_COUNT 5
inline constexpr LPCWSTR kDriverEventNames[DRIVER_EVENT_COUNT] = {
    GM_CHANGE_EVENT_NAME, SMSW_CHANGE_EVENT_NAME, AC_ON_EVENT_NAME, AC_OFF_EVENT_NAME, BATTERY_WARNING_EVENT_NAME};

// Opens "SCM1:" read/write, shared, for one call or a short sequence.
// INVALID_HANDLE_VALUE means the driver is absent.
inline HANDLE ScmOpenHandle() {
  return CreateFile(SCM_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
}
