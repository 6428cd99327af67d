// The backlight driver behind "PWM1:": one control code with a 12-byte input of
// three little-endian words {level - 1, level, unused} (PwmDriver.h).
#pragma once

#include <array>
#include <mutex>
#include <optional>

#include "PwmDriver.h"
#include "kernel/device.h"
#include "wintypes.h"

namespace sim {

struct PwmState {
  DWORD level = PWM_LEVEL_MAX;                 // brightest until a call says otherwise
  std::optional<std::array<DWORD, 3>> input;  // the last input taken
  DWORD calls = 0;                             // IOCTL_PWM_SET_BACKLIGHT calls taken
};

class PwmDriver {
 public:
  kernel::DeviceReply handle(const kernel::DeviceRequest& request);
  PwmState state() const;

 private:
  mutable std::mutex mutex_;
  PwmState state_;
};

}  // namespace sim
