/*
 * Maps a termios speed code to its baud rate by a linear search over a fixed table of thirteen
 * codes.
 */
#include "baud.h"

#include <array>
#include <utility>

namespace sim {

unsigned baud_of(speed_t code) {
  static constexpr std::array<std::pair<speed_t, unsigned>, 13> kSpeeds{{
      {B1200, 1200}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600}, {B19200, 19200},
      {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
      {B460800, 460800}, {B921600, 921600}, {B300, 300}, {B600, 600},
  }};
  for (auto [c, baud] : kSpeeds)
    if (c == code) return baud;
  // Codes outside the table, such as B0, yield 0.
  return 0;
}

}  // namespace sim
