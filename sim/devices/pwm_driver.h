// The backlight driver behind "PWM1:": one control code with a 12-byte input of
// three little-endian words {level - 1, level, unused}.
#pragma once

#include <array>
#include <mutex>
#include <optional>

#include "kernel/device.h"
#include "wintypes.h"

namespace sim {

namespace pwm_code {
inline constexpr DWORD set_backlight = 0x220FA8;
inline constexpr DWORD input_size = 12;
}  // namespace pwm_code

struct PwmState {
  DWORD level = 31;                            // brightest until a call says otherwise
  std::optional<std::array<DWORD, 3>> input;  // the last input taken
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
