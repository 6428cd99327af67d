#include "audio/riff_wave.h"

#include <algorithm>
#include <cstring>

namespace audio {
namespace {

uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool is(const uint8_t* p, const char* code) { return std::memcmp(p, code, 4) == 0; }

}  // namespace

bool parse_riff_wave(const void* bytes, size_t size, WaveView& wave) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (!p || size < 12 || !is(p, "RIFF") || !is(p + 8, "WAVE")) return false;
  // The body ends at the RIFF size or at the end of the bytes, whichever is first.
  const size_t end = std::min<size_t>(size, static_cast<size_t>(u32(p + 4)) + 8);
  bool have_format = false;
  bool have_data = false;
  size_t at = 12;
  // A RIFF size below the header's own four bytes ends the body before `at`.
  while (end >= at + 8 && !(have_format && have_data)) {
    const uint8_t* header = p + at;
    const size_t body = u32(header + 4);
    at += 8;
    if (body > end - at) return false;
    if (is(header, "fmt ") && !have_format) {
      if (body < 16) return false;
      std::memcpy(&wave.format, p + at, 16);
      wave.format.cbSize = 0;
      if (wave.format.wFormatTag != WAVE_FORMAT_PCM) return false;
      have_format = true;
    } else if (is(header, "data") && !have_data) {
      wave.data = p + at;
      wave.data_size = static_cast<uint32_t>(body);
      have_data = true;
    }
    at += body;
    if ((body & 1) && at < end) ++at;
  }
  return have_format && have_data;
}

}  // namespace audio
