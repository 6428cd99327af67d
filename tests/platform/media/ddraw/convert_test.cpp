// The display conversion of the simulated camera's picture against BT.601 studio
// range worked out here: each stripe and each cell of the counter band, at 1:1,
// shrunk and stretched, with and without a source colour key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "camera_picture.h"
#include "media/camera_protocol.h"
#include "media/ddraw_display.h"

namespace {

namespace pic = sim::camera_picture;
using pic::Yuv;

constexpr uint32_t kSequence = 0x5A3C96;

// Converts a studio-range Y'CbCr colour to opaque 0xAARRGGBB with the BT.601 coefficients: luma is
// scaled by 255/219 from a floor of 16, and chroma is centred on 128. For example Y=16, U=V=128
// gives 0 on every channel, or 0xFF000000, and Y=235, U=V=128 gives 1.164383 * 219 = 255 on every
// channel, or 0xFFFFFFFF.
uint32_t reference(Yuv c) {
  const double y = 1.164383 * (c.y - 16), u = c.u - 128.0, v = c.v - 128.0;
  // Clamps before rounding, so out-of-gamut results saturate: 300.4 becomes 255 and -7.2 becomes
  // 0.
  const auto level = [](double x) { return static_cast<uint32_t>(std::lround(x < 0 ? 0 : x > 255 ? 255 : x)); };
  // Red goes into bits 16-23, green into 8-15 and blue into 0-7, with alpha always 0xFF, so only a
  // keyed pixel, which is all zero, can differ in its top byte.
  return 0xFF000000u | level(y + 1.596027 * v) << 16 | level(y - 0.391762 * u - 0.812968 * v) << 8 |
         level(y + 2.017232 * u);
}

::testing::AssertionResult near(uint32_t shown, uint32_t expected) {
  // Alpha must match exactly, so a transparent 0 never passes for an opaque colour even when its
  // channels happen to be close.
  if (shown >> 24 == expected >> 24) {
    bool close = true;
    // Each colour channel may differ by up to 2 levels, which allows for rounding differences in
    // the conversion under test.
    for (int shift : {16, 8, 0})
      close = close && std::abs(static_cast<int>(shown >> shift & 0xFF) - static_cast<int>(expected >> shift & 0xFF)) <= 2;
    if (close) return ::testing::AssertionSuccess();
  }
  // The longest message is 33 characters plus the terminator, so it fits in 48.
  char text[48];
  std::snprintf(text, sizeof text, "shown %08X, expected %08X", shown, expected);
  return ::testing::AssertionFailure() << text;
}

// Packs each bound as Y in bits 16-23, U in 8-15 and V in 0-7, with the low bound first and the
// high bound second.
DDCOLORKEY key_of(Yuv low, Yuv high) {
  const auto pack = [](Yuv c) { return static_cast<DWORD>(c.y) << 16 | static_cast<DWORD>(c.u) << 8 | c.v; };
  return DDCOLORKEY{pack(low), pack(high)};
}

// One geometry case: the camera frame, the part of it shown, and the target size it is scaled to.
struct Size {
  const char* name;
  uint32_t width, height;  // the camera's frame
  RECT source;
  int shown_width, shown_height;
  // The picture has eight stripes across its full width, so a source starting halfway across a
  // 640-wide frame begins at stripe 4.
  int first_stripe;  // the stripe at the source's left edge
};

// One colour-key case; transparent is the single picture colour expected to come out as 0.
struct Key {
  const char* name;
  std::optional<DDCOLORKEY> key;
  std::optional<Yuv> transparent;  // the one picture colour it matches
};

TEST(Conversion, StripesAndCounterBandAgainstBt601) {
  const Yuv red = pic::stripe(5);
  const Size sizes[] = {
      {"1:1", 640, 480, {0, 0, 640, 480}, 640, 480, 0},
      {"shrunk 960x540 to 640x360", 960, 540, {0, 0, 960, 540}, 640, 360, 0},
      {"shrunk by half", 640, 480, {0, 0, 640, 480}, 320, 240, 0},
      {"stretched 320x240 to 640x480", 320, 240, {0, 0, 320, 240}, 640, 480, 0},
      {"stretched to 1000x560", 320, 240, {0, 0, 320, 240}, 1000, 560, 0},
      {"the right half at 1:1", 640, 480, {320, 0, 640, 480}, 320, 480, 4},
  };
  // "red but for V" covers V+1..V+3 and so misses red itself, and "an empty range" has its low
  // bound above its high bound; neither makes any pixel transparent.
  const Key keys[] = {
      {"no key", std::nullopt, std::nullopt},
      {"the presenter's 0..0", DDCOLORKEY{0, 0}, std::nullopt},
      {"black", key_of(pic::kBlack, pic::kBlack), pic::kBlack},
      {"red", key_of(red, red), red},
      {"red but for V", key_of(Yuv{red.y, red.u, static_cast<uint8_t>(red.v + 1)},
                               Yuv{red.y, red.u, static_cast<uint8_t>(red.v + 3)}),
       std::nullopt},
      {"a range around red", key_of(Yuv{static_cast<uint8_t>(red.y - 2), static_cast<uint8_t>(red.u - 2),
                                        static_cast<uint8_t>(red.v - 2)},
                                    Yuv{static_cast<uint8_t>(red.y + 2), static_cast<uint8_t>(red.u + 2),
                                        static_cast<uint8_t>(red.v + 2)}),
       red},
      {"an empty range", key_of(pic::kWhite, pic::kBlack), std::nullopt},
  };
  const uint32_t counter = pic::counter_value(1, kSequence);
  for (const Size& s : sizes) {
    // YV12 holds a full-size luma plane plus two quarter-size chroma planes, so 640x480 needs
    // 307200 * 3 / 2 = 460800 bytes.
    std::vector<uint8_t> frame(s.width * s.height * 3 / 2);
    pic::draw(frame.data(), s.width, s.height, camproto::kFourccYV12, 1, kSequence);
    const int w = s.shown_width, h = s.shown_height;
    // Counts the stripes inside the source: for the right half, 8 * (640 - 320) / 640 = 4.
    const int stripes = static_cast<int>(8 * (s.source.right - s.source.left) / static_cast<long>(s.width));
    // There are four counter cells per stripe, so the full width carries 32 cells, one per bit of
    // the counter.
    const int cells = stripes * 4;
    for (const Key& k : keys) {
      SCOPED_TRACE(testing::Message() << s.name << ", " << k.name);
      // The three spare columns per row let the final loop catch writes past the shown width.
      const int stride = w + 3;  // rows of the target are wider than the picture
      // Every pixel starts as the fill value, so a pixel the conversion never wrote is caught by
      // the checks.
      std::vector<uint32_t> pixels(static_cast<size_t>(stride) * h, 0xDEADBEEF);
      ddraw::convert_yv12(frame.data(), s.width, s.height, s.source, pixels.data(), w, h, stride,
                          k.key ? &*k.key : nullptr);
      const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * stride + x]; };
      // A keyed colour must become 0 in every byte, alpha included; any other colour must match
      // the reference.
      const auto expect = [&](Yuv colour) { return k.transparent == colour ? 0u : reference(colour); };
      // Samples each stripe at its centre on three rows around the middle. At 640 wide with 8
      // stripes, stripe i is read at x = i * 80 + 40.
      for (int i = 0; i < stripes; ++i)
        for (int y : {h * 3 / 8, h / 2, h * 5 / 8})
          EXPECT_TRUE(near(at(i * w / stripes + w / stripes / 2, y), expect(pic::stripe(s.first_stripe + i))))
              << "stripe " << s.first_stripe + i << " row " << y;
      for (int cell = 0; cell < cells; ++cell) {
        // Bits are read most significant first, counted from the picture's left edge. With
        // first_stripe 4, cell 0 reads bit 31 - 16 = 15.
        const bool bit = counter >> (31 - (s.first_stripe * 4 + cell)) & 1;
        const int x = cell * w / cells + w / cells / 2;
        // The top row of the band is white for a 1 and black for a 0, and the row below it at
        // 3h/16 holds the complement.
        EXPECT_TRUE(near(at(x, h / 16), expect(bit ? pic::kWhite : pic::kBlack))) << "cell " << cell;
        EXPECT_TRUE(near(at(x, h * 3 / 16), expect(bit ? pic::kBlack : pic::kWhite))) << "complement " << cell;
      }
      // The column just past the shown width must still hold the fill value on every row.
      for (int y = 0; y < h; ++y)
        ASSERT_EQ(pixels[static_cast<size_t>(y) * stride + w], 0xDEADBEEFu) << "wrote past the row, row " << y;
    }
  }
}

}  // namespace
