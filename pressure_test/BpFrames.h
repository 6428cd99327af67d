// The frames Presmor sends to the meter. Jenex frames are fixed; an A&D frame
// carries its check byte last, which the sender fills in.
#pragma once

#include <windows.h>

#include <array>

namespace bp_frames {

inline constexpr std::array<BYTE, 11> kJenexConfig{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x11, 0x00, 0x09, 0x01, 0x00, 0x0A};
inline constexpr std::array<BYTE, 11> kJenexStart{0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x11, 0x81, 0x19, 0x01, 0x00, 0x9B};
inline constexpr std::array<BYTE, 11> kJenexStop{0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x11, 0x81, 0x1A, 0x01, 0x00, 0x9C};

// A&D frames up to the 0x04 before the check byte.
inline constexpr std::array<BYTE, 8> kAndConfig{0x1A, 0x09, 0x60, 'A', 'B', 'A', ' ', 0x04};
inline constexpr std::array<BYTE, 5> kAndPatient{0x1A, 0x06, 'a', 'A', 0x04};
inline constexpr std::array<BYTE, 10> kAndStart{0x1A, 0x0B, 'b', 'E', 'A', ' ', '1', '8', '0', 0x04};
inline constexpr std::array<BYTE, 5> kAndEnd{0x1A, 0x06, 'c', 'D', 0x04};

}  // namespace bp_frames
