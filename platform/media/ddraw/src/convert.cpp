// YV12 to ARGB32, BT.601 studio range (Y 16-235, chroma 16-240), nearest pixel.
#include <algorithm>
#include <array>
#include <vector>

#include "media/ddraw_display.h"

namespace ddraw {
namespace {

struct Tables {
  std::array<int, 256> y, rv, gu, gv, bu;
  std::array<uint8_t, 1024> clamp;  // index + 384, clamped to 0..255
  Tables() {
    for (int i = 0; i < 256; ++i) {
      y[i] = 298 * (i - 16) + 128;
      rv[i] = 409 * (i - 128);
      gu[i] = -100 * (i - 128);
      gv[i] = -208 * (i - 128);
      bu[i] = 516 * (i - 128);
    }
    for (int i = 0; i < 1024; ++i) clamp[i] = static_cast<uint8_t>(std::clamp(i - 384, 0, 255));
  }
  uint8_t fit(int scaled) const { return clamp[static_cast<size_t>(std::clamp((scaled >> 8) + 384, 0, 1023))]; }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

bool in_key(uint8_t y, uint8_t u, uint8_t v, const DDCOLORKEY& key) {
  const auto within = [&](uint8_t value, int shift) {
    const auto low = static_cast<uint8_t>(key.dwColorSpaceLowValue >> shift);
    const auto high = static_cast<uint8_t>(key.dwColorSpaceHighValue >> shift);
    return value >= low && value <= high;
  };
  return within(y, 16) && within(u, 8) && within(v, 0);
}

}  // namespace

void convert_yv12(const BYTE* frame, DWORD frame_width, DWORD frame_height, const RECT& source, uint32_t* pixels,
                  int width, int height, int stride_pixels, const DDCOLORKEY* source_key) {
  if (!frame || width <= 0 || height <= 0) return;
  const Tables& t = tables();
  const size_t luma = static_cast<size_t>(frame_width) * frame_height;
  const BYTE* v_plane = frame + luma;
  const BYTE* u_plane = v_plane + luma / 4;
  const DWORD chroma_pitch = frame_width / 2;
  const long src_w = source.right - source.left;
  const long src_h = source.bottom - source.top;
  std::vector<DWORD> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x)
    columns[static_cast<size_t>(x)] = static_cast<DWORD>(source.left + static_cast<long>(x) * src_w / width);
  for (int y = 0; y < height; ++y) {
    const DWORD sy = static_cast<DWORD>(source.top + static_cast<long>(y) * src_h / height);
    const BYTE* yrow = frame + static_cast<size_t>(sy) * frame_width;
    const BYTE* vrow = v_plane + static_cast<size_t>(sy / 2) * chroma_pitch;
    const BYTE* urow = u_plane + static_cast<size_t>(sy / 2) * chroma_pitch;
    uint32_t* out = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride_pixels);
    for (int x = 0; x < width; ++x) {
      const DWORD sx = columns[static_cast<size_t>(x)];
      const BYTE Y = yrow[sx], U = urow[sx / 2], V = vrow[sx / 2];
      if (source_key && in_key(Y, U, V, *source_key)) {
        out[x] = 0;
        continue;
      }
      const int l = t.y[Y];
      const uint32_t r = t.fit(l + t.rv[V]);
      const uint32_t g = t.fit(l + t.gu[U] + t.gv[V]);
      const uint32_t b = t.fit(l + t.bu[U]);
      out[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  (void)frame_height;
}

}  // namespace ddraw
