// On libyuv: YV12 is I420 with the chroma planes swapped, so V goes where libyuv
// writes or reads U.
#include "frame_convert.h"

#include <libyuv/convert.h>

#include "media/camera_protocol.h"

namespace media {

bool convert_to_yv12(const uint8_t* source, uint32_t fourcc, uint32_t width, uint32_t height,
                     uint32_t bytesperline, uint8_t* target) {
  // 4:2:0 chroma planes are half the size in each direction, so odd sizes are rejected before any
  // plane offset is computed.
  if (width % 2 || height % 2) return false;
  const int w = static_cast<int>(width), h = static_cast<int>(height), pitch = static_cast<int>(bytesperline);
  const int cw = w / 2;
  uint8_t* y_out = target;
  // The output is tightly packed as Y, then V, then U. For 640 x 480, V starts at 307200 and U at
  // 384000, and each chroma row is 320 bytes.
  uint8_t* v_out = target + static_cast<size_t>(w) * h;
  uint8_t* u_out = v_out + static_cast<size_t>(cw) * (h / 2);
  switch (fourcc) {
    case camproto::kFourccYV12: {
      const uint8_t* v_in = source + static_cast<size_t>(pitch) * h;
      // The source chroma planes are taken to follow the luma plane with half the luma pitch.
      const uint8_t* u_in = v_in + static_cast<size_t>(pitch / 2) * (h / 2);
      return libyuv::I420Copy(source, pitch, v_in, pitch / 2, u_in, pitch / 2, y_out, w, v_out, cw, u_out, cw, w,
                              h) == 0;
    }
    case camproto::kFourccNV12:
      // The interleaved chroma plane starts right after pitch x height luma bytes. u_out and v_out
      // land in YV12 order because of where they point, not because of the argument order.
      return libyuv::NV12ToI420(source, pitch, source + static_cast<size_t>(pitch) * h, pitch, y_out, w, u_out, cw,
                                v_out, cw, w, h) == 0;
    case camproto::kFourccYUYV:
      return libyuv::YUY2ToI420(source, pitch, y_out, w, u_out, cw, v_out, cw, w, h) == 0;
    default:
      return false;
  }
}

}  // namespace media
