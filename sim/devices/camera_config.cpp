/*
 * Parses the camera's option words as option–value pairs into a CameraConfig that starts from its
 * defaults. An unknown option, a missing value or an out-of-range number stops parsing with a
 * message. Format names map to and from FourCC codes through one shared table.
 */
#include "camera_config.h"

#include <charconv>

#include "media/camera_protocol.h"

namespace sim {
namespace {

// Accepts only text that is wholly a decimal number within [low, high]; empty text, a sign,
// trailing characters or overflow fail, and out is left untouched on failure.
bool parse_number(const std::string& text, uint32_t low, uint32_t high, uint32_t& out) {
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
  out = value;
  return true;
}

struct FormatName {
  const char* name;
  uint32_t fourcc;
};
constexpr FormatName kFormats[] = {
    {"yv12", camproto::kFourccYV12}, {"nv12", camproto::kFourccNV12}, {"yuyv", camproto::kFourccYUYV}};

}  // namespace

std::optional<CameraConfig> parse_camera_options(const std::vector<std::string>& words, std::string& error) {
  CameraConfig config;
  // Options may come in any order, and a repeated option overrides the earlier value.
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& option = words[i];
    // Every option needs a value, so a last word with nothing after it fails, e.g. "--fps" alone.
    if (i + 1 >= words.size()) {
      error = option + " needs a value";
      return std::nullopt;
    }
    const std::string& value = words[++i];
    if (option == "--size") {
      // Splits at the first 'x': "640x480" gives 640 and 480, while "641x480" fails because the
      // width is odd.
      const size_t x = value.find('x');
      if (x == std::string::npos || !parse_number(value.substr(0, x), 2, 4096, config.width) ||
          !parse_number(value.substr(x + 1), 2, 4096, config.height) || config.width % 2 || config.height % 2) {
        error = "bad size " + value + " (even WxH, 2 to 4096)";
        return std::nullopt;
      }
    } else if (option == "--fps") {
      if (!parse_number(value, 1, 1000, config.fps)) {
        error = "bad rate " + value + " (1 to 1000)";
        return std::nullopt;
      }
    } else if (option == "--buffers") {
      if (!parse_number(value, 1, 32, config.buffers)) {
        error = "bad buffer count " + value + " (1 to 32)";
        return std::nullopt;
      }
    } else if (option == "--format") {
      bool known = false;
      for (const FormatName& f : kFormats)
        if (value == f.name) config.fourcc = f.fourcc, known = true;
      if (!known) {
        error = "bad format " + value + " (yv12, nv12 or yuyv)";
        return std::nullopt;
      }
    } else {
      error = "unknown camera option " + option;
      return std::nullopt;
    }
  }
  return config;
}

// Reverse lookup in the same table; a code not listed gives "?".
std::string format_name(uint32_t fourcc) {
  for (const FormatName& f : kFormats)
    if (f.fourcc == fourcc) return f.name;
  return "?";
}

}  // namespace sim
