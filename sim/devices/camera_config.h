// What the simulated camera gives: "sim [--size WxH] [--fps N] [--format yv12|nv12|yuyv]
// [--buffers N]"; default 640x480, YV12, 30 fps, 4 buffers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct CameraConfig {
  uint32_t width = 640;
  uint32_t height = 480;
  uint32_t fourcc = 0x32315659;  // YV12
  uint32_t fps = 30;
  uint32_t buffers = 4;
};

// The words after "sim"; nullopt with error set on a bad option.
std::optional<CameraConfig> parse_camera_options(const std::vector<std::string>& words, std::string& error);

std::string format_name(uint32_t fourcc);

}  // namespace sim
