// A RIFF/WAVE PCM file in memory: chunks in any order, pad bytes after odd chunks.
// PlaySound reads its WAVE resources with it, termsim a WAV microphone file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mmsystem.h"

namespace audio {

struct WaveView {
  WAVEFORMATEX format{};  // the first 16 bytes of the format chunk; cbSize 0
  const uint8_t* data = nullptr;
  uint32_t data_size = 0;
};

// False unless the bytes hold "RIFF", "WAVE", a PCM "fmt " chunk of at least 16
// bytes and a "data" chunk, all inside the bytes given.
bool parse_riff_wave(const void* bytes, size_t size, WaveView& wave);

}  // namespace audio
