/*
 * Serves the backlight control code. After checking the code and the input size, it decodes three
 * little-endian words and records them, the second as the level, under the mutex that state() also
 * takes to copy.
 */
#include "pwm_driver.h"

#include "winerror.h"

namespace sim {

namespace {

// Low byte first: bytes 05 01 00 00 at offset give 261.
DWORD word_at(const std::vector<BYTE>& bytes, size_t offset) {
  return static_cast<DWORD>(bytes[offset]) | static_cast<DWORD>(bytes[offset + 1]) << 8 |
         static_cast<DWORD>(bytes[offset + 2]) << 16 | static_cast<DWORD>(bytes[offset + 3]) << 24;
}

}  // namespace

kernel::DeviceReply PwmDriver::handle(const kernel::DeviceRequest& request) {
  kernel::DeviceReply reply;
  if (request.code != IOCTL_PWM_SET_BACKLIGHT) {
    reply.status = ERROR_INVALID_PARAMETER;
    return reply;
  }
  if (request.input.size() < sizeof(PwmBacklightInput)) {
    reply.status = ERROR_INSUFFICIENT_BUFFER;
    return reply;
  }
  std::array<DWORD, 3> words{word_at(request.input, 0), word_at(request.input, 4),
                             word_at(request.input, 8)};
  std::lock_guard lock(mutex_);
  state_.input = words;
  state_.level = words[1];
  ++state_.calls;
  return reply;
}

PwmState PwmDriver::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace sim
