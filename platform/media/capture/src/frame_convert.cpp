#include "frame_convert.h"

#include <cstring>

#include "media/camera_protocol.h"

namespace media {
namespace {

void copy_plane(const uint8_t* source, size_t pitch, uint8_t* target, size_t width, size_t rows) {
  if (pitch == width) {
    std::memcpy(target, source, width * rows);
    return;
  }
  for (size_t r = 0; r < rows; ++r) std::memcpy(target + r * width, source + r * pitch, width);
}

}  // namespace

bool convert_to_yv12(const uint8_t* source, uint32_t fourcc, uint32_t width, uint32_t height,
                     uint32_t bytesperline, uint8_t* target) {
  const size_t w = width, h = height, pitch = bytesperline;
  const size_t cw = w / 2, ch = h / 2;
  uint8_t* y_out = target;
  uint8_t* v_out = target + w * h;
  uint8_t* u_out = v_out + cw * ch;
  switch (fourcc) {
    case camproto::kFourccYV12:
      copy_plane(source, pitch, y_out, w, h);
      copy_plane(source + pitch * h, pitch / 2, v_out, cw, ch);
      copy_plane(source + pitch * h + (pitch / 2) * ch, pitch / 2, u_out, cw, ch);
      return true;
    case camproto::kFourccNV12: {
      copy_plane(source, pitch, y_out, w, h);
      const uint8_t* uv = source + pitch * h;
      for (size_t r = 0; r < ch; ++r) {
        const uint8_t* row = uv + r * pitch;
        uint8_t* u = u_out + r * cw;
        uint8_t* v = v_out + r * cw;
        for (size_t c = 0; c < cw; ++c) {
          u[c] = row[2 * c];
          v[c] = row[2 * c + 1];
        }
      }
      return true;
    }
    case camproto::kFourccYUYV:
      for (size_t r = 0; r < h; ++r) {
        const uint8_t* row = source + r * pitch;
        uint8_t* y = y_out + r * w;
        for (size_t c = 0; c < cw; ++c) {
          y[2 * c] = row[4 * c];
          y[2 * c + 1] = row[4 * c + 2];
        }
        if (r % 2) continue;
        // Chroma of a 2 x 2 block: the mean of its two rows.
        const uint8_t* below = r + 1 < h ? row + pitch : row;
        uint8_t* u = u_out + (r / 2) * cw;
        uint8_t* v = v_out + (r / 2) * cw;
        for (size_t c = 0; c < cw; ++c) {
          u[c] = static_cast<uint8_t>((row[4 * c + 1] + below[4 * c + 1] + 1) / 2);
          v[c] = static_cast<uint8_t>((row[4 * c + 3] + below[4 * c + 3] + 1) / 2);
        }
      }
      return true;
    default:
      return false;
  }
}

}  // namespace media
