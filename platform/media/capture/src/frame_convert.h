// One pass from a camera buffer into a tightly packed YV12 frame of width x height.
#pragma once

#include <cstddef>
#include <cstdint>

namespace media {

// bytesperline is the camera's row pitch (of the luma plane for YV12 and NV12, of
// the packed row for YUYV); width and height are even. Returns false for an
// unknown fourcc or an odd size.
bool convert_to_yv12(const uint8_t* source, uint32_t fourcc, uint32_t width, uint32_t height,
                     uint32_t bytesperline, uint8_t* target);

}  // namespace media
