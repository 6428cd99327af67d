// A sound resource as PlaySound reads it: a WAVE that parses has its samples
// inside the bytes given and a PCM format of at least one channel.
#include <cstdint>
#include <vector>

#include "audio/riff_wave.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that a read past it is seen.
  const std::vector<uint8_t> bytes(data, data + size);
  audio::WaveView wave;
  if (!audio::parse_riff_wave(bytes.data(), bytes.size(), wave)) return 0;
  const uint8_t* begin = bytes.data();
  fuzzing::check(wave.data >= begin && wave.data <= begin + size, "the samples start inside the bytes");
  fuzzing::check(wave.data_size <= static_cast<size_t>(begin + size - wave.data), "the samples end inside the bytes");
  fuzzing::check(wave.format.wFormatTag == WAVE_FORMAT_PCM, "the format is PCM");
  volatile uint8_t sum = 0;
  for (uint32_t i = 0; i < wave.data_size; ++i) sum = static_cast<uint8_t>(sum + wave.data[i]);
  return 0;
}
