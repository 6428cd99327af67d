// The RIFF/WAVE reader behind PlaySound: a PCM file parses wherever its chunks
// are; a file whose sizes do not fit its bytes is refused without a read past them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/riff_wave.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void chunk(Bytes& b, const char* code, const Bytes& body) {
  b.insert(b.end(), code, code + 4);
  put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
}

const Bytes kPcmFormat{1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};

// "RIFF", its size (riff_size, or the real one when ~0u), "WAVE" and the chunks.
Bytes riff(const Bytes& chunks, uint32_t riff_size = ~0u) {
  Bytes b{'R', 'I', 'F', 'F'};
  put32(b, riff_size == ~0u ? static_cast<uint32_t>(4 + chunks.size()) : riff_size);
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

TEST(RiffWave, SizesThatDoNotFitAreRefused) {
  Bytes good;
  chunk(good, "LIST", {'I', 'N', 'F', 'O', 'x'});
  chunk(good, "fmt ", kPcmFormat);
  chunk(good, "data", {1, 2, 3, 4});
  Bytes long_data;
  chunk(long_data, "fmt ", kPcmFormat);
  long_data.insert(long_data.end(), {'d', 'a', 't', 'a'});
  put32(long_data, 100);
  long_data.insert(long_data.end(), {1, 2, 3, 4});
  struct Case {
    const char* what;
    Bytes bytes;
    bool parses;
  };
  const Case cases[] = {
      {"chunks after an odd one", riff(good), true},
      {"a RIFF size below its own header", riff(good, 1), false},
      {"a RIFF size of nothing", riff(good, 0), false},
      {"a RIFF size that ends inside the format", riff(good, 20), false},
      {"a data chunk longer than the file", riff(long_data), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Exactly the bytes of the file, so that a read past them is seen.
    const std::vector<uint8_t> file(c.bytes);
    audio::WaveView wave;
    ASSERT_EQ(audio::parse_riff_wave(file.data(), file.size(), wave), c.parses);
    if (c.parses) {
      EXPECT_EQ(wave.data_size, 4u);
      EXPECT_EQ(wave.data[3], 4);
      EXPECT_EQ(wave.format.nSamplesPerSec, 8000u);
    }
  }
}

}  // namespace
