// The A&D blood-pressure-meter frame: start byte (0x1A from the terminal, 0x1B
// from the meter), N (the total length), command letter, ASCII parameters, 0x04
// and a check byte: the low byte of the complemented CRC-16 (polynomial 0x1021,
// start 0xFFFF, most significant bit first) over the bytes before it.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "wintypes.h"

#define AND_TERMINAL_START 0x1A
#define AND_METER_START 0x1B
#define AND_END 0x04

// Bytes of a frame besides its parameters: start, length, letter, 0x04, check byte.
#define AND_FRAME_OVERHEAD 5

BYTE and_check_byte(const BYTE* data, WORD length);

// A whole frame: start byte, length, letter, parameters, 0x04, check byte.
std::vector<BYTE> and_make_frame(BYTE start, BYTE letter, std::string_view parameters = {});

namespace and_frames {

// The frames the terminal sends, up to the 0x04 before the check byte.
inline constexpr std::array<BYTE, 8> kConfig{0x1A, 0x09, 0x60, 'A', 'B', 'A', ' ', 0x04};
inline constexpr std::array<BYTE, 5> kPatient{0x1A, 0x06, 'a', 'A', 0x04};
inline constexpr std::array<BYTE, 10> kStart{0x1A, 0x0B, 'b', 'E', 'A', ' ', '1', '8', '0', 0x04};
inline constexpr std::array<BYTE, 5> kEnd{0x1A, 0x06, 'c', 'D', 0x04};

// A frame's fixed bytes, then their check byte.
template <size_t N>
std::array<BYTE, N + 1> sealed(const std::array<BYTE, N>& body) {
  std::array<BYTE, N + 1> frame{};
  for (size_t i = 0; i < N; ++i) frame[i] = body[i];
  frame[N] = and_check_byte(body.data(), static_cast<WORD>(N));
  return frame;
}

}  // namespace and_frames
