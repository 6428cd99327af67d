// A terminal root with the simulated sound card, for tests of everything that
// plays or records: the card written as termsim writes it, and readers of what
// the card's sinks hold.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "file_text.h"
#include "sound_card.h"
#include "temp_root.h"

namespace testing_support {

// A temporary root in which the audio folder and the sound card file are written at construction,
// before any stream is opened on it.
class CardRoot {
 public:
  explicit CardRoot(sim::SoundCardState state = {}, const std::string& name = "termroot") : root_(name) {
    sim::prepare_audio_folder(root_.path());
    sim::write_sound_card(root_.path(), state);
  }
  const std::filesystem::path& path() const { return root_.path(); }
  std::filesystem::path audio(const std::string& name) const { return sim::audio_folder(path()) / name; }
  // Truncates, so each call replaces the whole recording; `external` picks the external
  // microphone's file instead of the internal one.
  void set_microphone(const std::vector<uint8_t>& bytes, bool external = false) const {
    std::ofstream out(sim::microphone_file(path(), external), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Rewrites the card file in place, which the plug tests use while a stream is running.
  void plug(sim::SoundCardState state) const { sim::write_sound_card(path(), state); }

 private:
  TempRoot root_;
};

// `p[3]` is widened before shifting so a top byte of 0x80 or more does not shift into an int's
// sign bit; bytes 44 AC 00 00 give 44100.
inline uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A WAV file as the card's sinks write it.
struct SinkWave {
  uint16_t format_tag = 0, channels = 0, bits = 0, block_align = 0;
  uint32_t rate = 0, byte_rate = 0;
  std::vector<uint8_t> data;
};

// Walks the chunks that follow the 12-byte RIFF/WAVE header and returns at the first data chunk,
// but only if a format chunk of at least 16 bytes came before it.
inline std::optional<SinkWave> read_sink(const std::filesystem::path& file) {
  std::vector<uint8_t> bytes = file_bytes(file);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  SinkWave wave;
  bool have_format = false;
  // Stops once fewer than 8 bytes remain for a chunk header; running out before a data chunk gives
  // nothing.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint8_t* chunk = bytes.data() + at;
    const size_t size = le32(chunk + 4);
    at += 8;
    // Compared against what remains instead of computing `at + size`, so a huge declared size
    // cannot wrap around.
    if (size > bytes.size() - at) return std::nullopt;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      const uint8_t* f = bytes.data() + at;
      wave.format_tag = le16(f), wave.channels = le16(f + 2), wave.rate = le32(f + 4);
      wave.byte_rate = le32(f + 8), wave.block_align = le16(f + 12), wave.bits = le16(f + 14);
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      wave.data.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + size));
      // A data chunk before any format chunk makes the whole file unreadable here.
      return have_format ? std::optional<SinkWave>(wave) : std::nullopt;
    }
    // Odd chunk sizes are followed by one pad byte, so a 5-byte chunk advances by 6.
    at += size + (size & 1);
  }
  return std::nullopt;
}

// A deterministic, non-silent byte pattern.
inline std::vector<uint8_t> pattern_bytes(size_t size, uint32_t seed = 1) {
  std::vector<uint8_t> out(size);
  // The seed is mixed first so that neighbouring seeds start from distant states.
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    // Each byte is the top 8 bits of a linear congruential step, which vary more than its low
    // bits.
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

}  // namespace testing_support
