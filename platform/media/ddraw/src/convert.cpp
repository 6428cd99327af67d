// YV12 to ARGB32 on libyuv: BT.601 studio range (Y 16-235, chroma 16-240),
// nearest-pixel scaling, then the source colour key.
#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <vector>

#include "media/ddraw_display.h"

namespace ddraw {
namespace {

struct Planes {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int y_stride, uv_stride;
};

// The scaled picture, kept by each converting thread between frames.
std::vector<uint8_t>& scratch() {
  thread_local std::vector<uint8_t> buffer;
  return buffer;
}

struct Range {
  uint8_t low, span;  // value - low <= span, in 8 bits
  bool empty;
  Range(const DDCOLORKEY& key, int shift)
      : low(static_cast<uint8_t>(key.dwColorSpaceLowValue >> shift)),
        span(static_cast<uint8_t>(static_cast<uint8_t>(key.dwColorSpaceHighValue >> shift) - low)),
        empty(static_cast<uint8_t>(key.dwColorSpaceHighValue >> shift) < low) {}
  bool holds(uint8_t value) const { return static_cast<uint8_t>(value - low) <= span; }
};

// Whether any of n bytes falls in the range; built for AVX2 too, picked at run time.
__attribute__((target_clones("avx2", "default"))) bool any_in(const uint8_t* bytes, size_t n, uint8_t low,
                                                                 uint8_t span) {
  uint8_t any = 0;
  for (size_t i = 0; i < n; ++i) any |= static_cast<uint8_t>(static_cast<uint8_t>(bytes[i] - low) <= span);
  return any;
}

// Makes the pixels whose Y, U and V fall in the key transparent (0). When no luma
// of the picture is in the key's range this costs one pass over the luma.
void apply_key(const Planes& p, uint32_t* pixels, int width, int height, int stride_pixels, const DDCOLORKEY& key) {
  const Range ry(key, 16), ru(key, 8), rv(key, 0);
  if (ry.empty || ru.empty || rv.empty) return;
  // The rows with what lies between them: a match there only costs the row pass.
  const size_t block = static_cast<size_t>(height - 1) * static_cast<size_t>(p.y_stride) + static_cast<size_t>(width);
  if (!any_in(p.y, block, ry.low, ry.span)) return;
  for (int row = 0; row < height; ++row) {
    const uint8_t* y = p.y + static_cast<ptrdiff_t>(row) * p.y_stride;
    if (!any_in(y, static_cast<size_t>(width), ry.low, ry.span)) continue;
    const uint8_t* u = p.u + static_cast<ptrdiff_t>(row / 2) * p.uv_stride;
    const uint8_t* v = p.v + static_cast<ptrdiff_t>(row / 2) * p.uv_stride;
    uint32_t* out = pixels + static_cast<ptrdiff_t>(row) * stride_pixels;
    for (int x = 0; x < width; ++x)
      if (ry.holds(y[x]) && ru.holds(u[x / 2]) && rv.holds(v[x / 2])) out[x] = 0;
  }
}

}  // namespace

void convert_yv12(const BYTE* frame, DWORD frame_width, DWORD frame_height, const RECT& source, uint32_t* pixels,
                  int width, int height, int stride_pixels, const DDCOLORKEY* source_key) {
  const long src_w = source.right - source.left;
  const long src_h = source.bottom - source.top;
  if (!frame || width <= 0 || height <= 0 || src_w <= 0 || src_h <= 0) return;
  const size_t luma = static_cast<size_t>(frame_width) * frame_height;
  const int pitch = static_cast<int>(frame_width);
  const int chroma_pitch = pitch / 2;
  const BYTE* v_plane = frame + luma;
  const BYTE* u_plane = v_plane + luma / 4;
  const ptrdiff_t y_at = static_cast<ptrdiff_t>(source.top) * pitch + source.left;
  const ptrdiff_t uv_at = static_cast<ptrdiff_t>(source.top / 2) * chroma_pitch + source.left / 2;
  Planes shown{frame + y_at, u_plane + uv_at, v_plane + uv_at, pitch, chroma_pitch};

  if (src_w != width || src_h != height) {
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const size_t y_size = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t c_size = static_cast<size_t>(cw) * static_cast<size_t>(ch);
    std::vector<uint8_t>& buffer = scratch();
    if (buffer.size() < y_size + 2 * c_size) buffer.resize(y_size + 2 * c_size);
    uint8_t* y = buffer.data();
    uint8_t* u = y + y_size;
    uint8_t* v = u + c_size;
    libyuv::I420Scale(shown.y, shown.y_stride, shown.u, shown.uv_stride, shown.v, shown.uv_stride,
                      static_cast<int>(src_w), static_cast<int>(src_h), y, width, u, cw, v, cw, width, height,
                      libyuv::kFilterNone);
    shown = Planes{y, u, v, width, cw};
  }
  libyuv::I420ToARGB(shown.y, shown.y_stride, shown.u, shown.uv_stride, shown.v, shown.uv_stride,
                     reinterpret_cast<uint8_t*>(pixels), stride_pixels * 4, width, height);
  if (source_key) apply_key(shown, pixels, width, height, stride_pixels, *source_key);
}

}  // namespace ddraw
