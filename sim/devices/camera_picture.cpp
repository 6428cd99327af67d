/*
 * Builds the test frame row by row. band_of picks a row's band, row_colours fills one row of Yuv
 * values, and draw packs that row into YUYV, NV12 or YV12, taking chroma only from even rows and
 * even columns. pixel reads one pixel back from the same layouts. read_counter samples both
 * counter bands at the cell centres to recover the stamped value.
 */
#include "camera_picture.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "media/camera_protocol.h"

namespace sim::camera_picture {
namespace {

// Takes RGB in 0 to 1 and returns studio-range YUV, rounded and clamped to a byte; e.g. (0.75,
// 0.75, 0.75) gives y = 0.75, so Y = 16 + 164.25, which rounds to 180, with U = V = 128.
Yuv from_rgb(double r, double g, double b) {
  const double y = 0.299 * r + 0.587 * g + 0.114 * b;
  const auto clamp = [](double v) { return static_cast<uint8_t>(std::lround(v < 0 ? 0 : v > 255 ? 255 : v)); };
  return {clamp(16 + 219 * y), clamp(128 + 224 * (b - y) / 1.772), clamp(128 + 224 * (r - y) / 1.402)};
}

enum class Band { counter, complement, stripes, bottom };

// For height 480: rows 0–59 are the counter, 60–119 its complement, 120–359 the stripes, and
// 360–479 the bottom band.
Band band_of(uint32_t y, uint32_t height) {
  if (y < height / 8) return Band::counter;
  if (y < height / 4) return Band::complement;
  if (y < height * 3 / 4) return Band::stripes;
  return Band::bottom;
}

// The colours of one row.
void row_colours(std::vector<Yuv>& row, uint32_t width, uint32_t height, uint32_t y, uint32_t value,
                 uint32_t sequence) {
  row.resize(width);
  const Band band = band_of(y, height);
  for (uint32_t x = 0; x < width; ++x) {
    switch (band) {
      case Band::counter:
      case Band::complement: {
        // Splits the width into 32 equal cells, with cell 0 holding bit 31; for width 640 each
        // cell is 20 pixels.
        const uint32_t cell = static_cast<uint32_t>(static_cast<uint64_t>(x) * 32 / width);
        bool bit = (value >> (31 - cell)) & 1u;
        if (band == Band::complement) bit = !bit;
        row[x] = bit ? kWhite : kBlack;
        break;
      }
      case Band::stripes:
        // Eight stripes of width / 8 columns each, left to right.
        row[x] = stripe(static_cast<int>(static_cast<uint64_t>(x) * 8 / width));
        break;
      case Band::bottom: {
        const uint32_t side = square_side(height);
        const uint32_t left = square_left(width, sequence);
        // Only bottom-band rows reach here, so the unsigned difference is the row within the band,
        // and the square fills its first side rows.
        const bool in_rows = y - height * 3 / 4 < side;
        // Adding width before the modulo keeps the unsigned difference in range and lets the
        // square wrap from the right edge back to the left.
        const bool in_columns = (x + width - left) % width < side;
        row[x] = in_rows && in_columns ? kWhite : kGrey;
        break;
      }
    }
  }
}

}  // namespace

Yuv stripe(int index) {
  static const Yuv table[8] = {
      from_rgb(0.75, 0.75, 0.75), from_rgb(0.75, 0.75, 0), from_rgb(0, 0.75, 0.75), from_rgb(0, 0.75, 0),
      from_rgb(0.75, 0, 0.75),    from_rgb(0.75, 0, 0),    from_rgb(0, 0, 0.75),    from_rgb(0, 0, 0),
  };
  // Masking with 7 makes any index pick one of the eight entries.
  return table[index & 7];
}

// Stream 2, sequence 5 gives 0x02000005; the sequence wraps after 24 bits.
uint32_t counter_value(uint32_t stream, uint32_t sequence) { return (stream & 0xFFu) << 24 | (sequence & 0xFFFFFFu); }

uint32_t square_left(uint32_t width, uint32_t sequence) {
  // Moves width / 64 pixels per frame modulo width: for width 640 that is 10, so sequence 70 puts
  // the left edge at 700 % 640 = 60.
  return static_cast<uint32_t>(static_cast<uint64_t>(sequence) * (width / 64) % width);
}

uint32_t square_side(uint32_t height) { return height / 4; }

void draw(uint8_t* frame, uint32_t width, uint32_t height, uint32_t fourcc, uint32_t stream, uint32_t sequence) {
  const uint32_t value = counter_value(stream, sequence);
  std::vector<Yuv> row;
  const size_t luma = static_cast<size_t>(width) * height;
  const uint32_t half = width / 2;
  for (uint32_t y = 0; y < height; ++y) {
    row_colours(row, width, height, y, value, sequence);
    // YUYV packs two bytes per pixel as Y0 U Y1 V, taking each pair's chroma from its left pixel.
    if (fourcc == camproto::kFourccYUYV) {
      uint8_t* out = frame + static_cast<size_t>(y) * width * 2;
      for (uint32_t x = 0; x + 1 < width; x += 2) {
        out[x * 2] = row[x].y;
        out[x * 2 + 1] = row[x].u;
        out[x * 2 + 2] = row[x + 1].y;
        out[x * 2 + 3] = row[x].v;
      }
      continue;
    }
    uint8_t* out = frame + static_cast<size_t>(y) * width;
    for (uint32_t x = 0; x < width; ++x) out[x] = row[x].y;
    // Planar chroma has half the height, so only even rows write it and the odd row below shares
    // it.
    if (y % 2) continue;
    const size_t cy = y / 2;
    if (fourcc == camproto::kFourccNV12) {
      // NV12 puts interleaved U,V pairs after the luma plane, one chroma row of width bytes per
      // two luma rows.
      uint8_t* uv = frame + luma + cy * width;
      for (uint32_t cx = 0; cx < half; ++cx) {
        uv[cx * 2] = row[cx * 2].u;
        uv[cx * 2 + 1] = row[cx * 2].v;
      }
    } else {
      // YV12 stores the V plane first, then U, each (width / 2) x (height / 2), at luma and luma +
      // luma / 4.
      uint8_t* v = frame + luma + cy * half;
      uint8_t* u = frame + luma + luma / 4 + cy * half;
      for (uint32_t cx = 0; cx < half; ++cx) {
        v[cx] = row[cx * 2].v;
        u[cx] = row[cx * 2].u;
      }
    }
  }
}

Yuv pixel(const uint8_t* frame, uint32_t width, uint32_t height, uint32_t fourcc, uint32_t x, uint32_t y) {
  const size_t luma = static_cast<size_t>(width) * height;
  if (fourcc == camproto::kFourccYUYV) {
    const uint8_t* pair = frame + static_cast<size_t>(y) * width * 2 + (x / 2) * 4;
    // pair[0] and pair[2] are the two luma samples, chosen by the parity of x.
    return {x % 2 ? pair[2] : pair[0], pair[1], pair[3]};
  }
  const uint8_t yv = frame[static_cast<size_t>(y) * width + x];
  if (fourcc == camproto::kFourccNV12) {
    const uint8_t* uv = frame + luma + static_cast<size_t>(y / 2) * width + (x / 2) * 2;
    return {yv, uv[0], uv[1]};
  }
  const size_t c = static_cast<size_t>(y / 2) * (width / 2) + x / 2;
  return {yv, frame[luma + luma / 4 + c], frame[luma + c]};
}

std::optional<uint32_t> read_counter(const uint8_t* frame, uint32_t width, uint32_t height, uint32_t fourcc) {
  uint32_t value = 0;
  // Luma at or above 227 reads as 1 and at or below 24 as 0; anything between counts as
  // unreadable.
  const auto level = [](uint8_t y) -> int { return y >= 227 ? 1 : y <= 24 ? 0 : -1; };
  for (uint32_t cell = 0; cell < 32; ++cell) {
    // Samples each cell's centre; for width 640, cell 0 is read at x = 10.
    const uint32_t x = static_cast<uint32_t>((static_cast<uint64_t>(cell) * 2 + 1) * width / 64);
    // Reads the middle row of the counter band (height / 16) and the middle row of the complement
    // band below it.
    const int bit = level(pixel(frame, width, height, fourcc, x, height / 16).y);
    const int inverse = level(pixel(frame, width, height, fourcc, x, height / 8 + height / 16).y);
    // Every bit must read cleanly in both bands and be opposite in them, or no value is returned.
    if (bit < 0 || inverse < 0 || bit == inverse) return std::nullopt;
    value = value << 1 | static_cast<uint32_t>(bit);
  }
  return value;
}

}  // namespace sim::camera_picture
