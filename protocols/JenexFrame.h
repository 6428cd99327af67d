// The Jenex blood-pressure-meter frame: four 0xFF, three fixed bytes of the
// command, the command or reply code, 0x01, the data length L, L data bytes and
// a check byte, the low byte of the sum of bytes 6 onwards.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "wintypes.h"

#define JENEX_LEAD_BYTE 0xFF
#define JENEX_LEAD_COUNT 4

// Bytes of a frame besides its data.
#define JENEX_FRAME_OVERHEAD 11

// Offsets of the code and the data length.
#define JENEX_CODE_INDEX 7
#define JENEX_LENGTH_INDEX 9

// A whole frame whose bytes 4 to 6 are `head`.
std::vector<BYTE> jenex_make_frame(const std::array<BYTE, 3>& head, BYTE code, std::span<const BYTE> data = {});

namespace jenex_frames {

// The frames the terminal sends.
inline constexpr std::array<BYTE, 11> kConfig{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x11, 0x00, 0x09, 0x01, 0x00, 0x0A};
inline constexpr std::array<BYTE, 11> kStart{0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x11, 0x81, 0x19, 0x01, 0x00, 0x9B};
inline constexpr std::array<BYTE, 11> kStop{0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x11, 0x81, 0x1A, 0x01, 0x00, 0x9C};

// Bytes 4 to 6 of the meter's replies.
inline constexpr std::array<BYTE, 3> kReplyHead{0x81, 0x11, 0x81};

}  // namespace jenex_frames
