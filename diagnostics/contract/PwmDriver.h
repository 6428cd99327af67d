// The backlight driver "PWM1:": its device name, open flags, its one control code
// and that code's input. The power test calls it; the simulated terminal serves
// it from the same header.
#pragma once

#include "winbase.h"

#define PWM_DEVICE_NAME L"PWM1:"

// CTL_CODE(FILE_DEVICE_UNKNOWN 0x22, function 1002, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_PWM_SET_BACKLIGHT ((0x22u << 16) | (0u << 14) | (1002u << 2) | 0u)
static_assert(IOCTL_PWM_SET_BACKLIGHT == 0x220FA8u);

#define PWM_LEVEL_MIN 2
#define PWM_LEVEL_MAX 31

// Input of IOCTL_PWM_SET_BACKLIGHT: three little-endian 32-bit words, no output.
struct PwmBacklightInput {
  DWORD dwLevelLess1;  // the new level minus 1
  DWORD dwLevel;       // the new level, PWM_LEVEL_MIN to PWM_LEVEL_MAX
  DWORD dwReserved;    // always 0
};
static_assert(sizeof(PwmBacklightInput) == 12);

// Opens "PWM1:" read/write, shared, existing device only. INVALID_HANDLE_VALUE
// means the driver is absent.
inline HANDLE PwmOpenHandle() {
  return CreateFile(PWM_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
}
