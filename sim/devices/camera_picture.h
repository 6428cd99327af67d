// The simulated camera's picture, BT.601 studio range, top to bottom: a counter
// band of 32 cells (bit 31 first, white 1, black 0) of (stream << 24 | sequence);
// its complement; eight vertical 75 % colour stripes; mid grey with a white square
// a quarter of the height high, moving right by width / 64 per frame. Chroma of a
// 2 x 2 block is that of its top-left pixel. Tests read frames back with the
// readers below.
#pragma once

#include <cstdint>
#include <optional>

namespace sim::camera_picture {

struct Yuv {
  uint8_t y, u, v;
  bool operator==(const Yuv&) const = default;
};

inline constexpr Yuv kWhite{235, 128, 128};
inline constexpr Yuv kBlack{16, 128, 128};
inline constexpr Yuv kGrey{126, 128, 128};

// White, yellow, cyan, green, magenta, red, blue, black at 75 %.
Yuv stripe(int index);

uint32_t counter_value(uint32_t stream, uint32_t sequence);
uint32_t square_left(uint32_t width, uint32_t sequence);
uint32_t square_side(uint32_t height);

// Draws one frame of width x height (both even) in fourcc (YV12, NV12 or YUYV),
// rows tightly packed.
void draw(uint8_t* frame, uint32_t width, uint32_t height, uint32_t fourcc, uint32_t stream, uint32_t sequence);

Yuv pixel(const uint8_t* frame, uint32_t width, uint32_t height, uint32_t fourcc, uint32_t x, uint32_t y);

// The counter band's value, when the band and its complement agree cleanly.
std::optional<uint32_t> read_counter(const uint8_t* frame, uint32_t width, uint32_t height, uint32_t fourcc);

}  // namespace sim::camera_picture
