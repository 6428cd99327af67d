// A WAV file on the terminal as the sound test reads it (ReadWaveFile and its
// ReadChunk): a file that reads hands out a format of at least 16 bytes and no
// more data than the file holds, in buffers of their stated sizes.
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "WaveFile.h"
#include "fuzz_check.h"
#include "fuzz_root.h"

namespace {
fuzzing::FuzzRoot* g_root;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static fuzzing::FuzzRoot root;
  g_root = &root;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(g_root->path() / "input.wav", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) fuzzing::fail("write input.wav");
  }
  fuzzing::DebugWrites debug;  // the chunk notes stay out of the run's output
  WAVEFORMATEX* format = nullptr;
  DWORD data_size = 0;
  BYTE* samples = nullptr;
  if (ReadWaveFile(L"\\input.wav", &format, &data_size, &samples) != 0) {
    fuzzing::check(format == nullptr && samples == nullptr, "a failed read hands out nothing");
    return 0;
  }
  fuzzing::check(format != nullptr && samples != nullptr, "a read hands out both buffers");
  fuzzing::check(data_size + 44 <= size + 0ull, "no more data than the file holds");
  volatile uint32_t sum = format->nSamplesPerSec + format->nChannels;
  for (DWORD i = 0; i < data_size; ++i) sum = sum + samples[i];
  delete[] reinterpret_cast<BYTE*>(format);
  delete[] samples;
  return 0;
}
