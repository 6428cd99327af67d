// The generated test sounds: the exact file layout, the tone on one channel and
// exact silence on the other.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "file_text.h"
#include "run_program.h"
#include "temp_root.h"

namespace {

// p[3] is widened to uint32_t before the shift, since shifting the promoted int by 24 overflows
// when the byte is 0x80 or more.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

class Sounds : public ::testing::Test {
 protected:
  // Each test gets a fresh TempRoot and makes both files there; a failed run stops the test before
  // any file is read.
  void SetUp() override {
    const testing_support::ProgramResult made =
        testing_support::run_program(testing_support::build_bin_path("make_test_sounds"), {root_.path().string()});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  testing_support::TempRoot root_;
};

TEST_F(Sounds, BothFilesAreExactlyTheirLayout) {
  struct Case {
    const char* file;
    int loud;  // the channel that sounds
    double frequency;
  };
  for (const Case& c : {Case{"test_sound_left.wav", 0, 660.0}, Case{"test_sound_right.wav", 1, 880.0}}) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> b = testing_support::file_bytes(root_.path() / c.file);
    // The file is 44 header bytes plus 327168 data bytes; the RIFF size 327204 is the file less
    // its first 8 bytes, and 327168 / 4 bytes per frame gives 81792 frames.
    ASSERT_EQ(b.size(), 327212u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(&b[4]), 327204u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(&b[16]), 16u);
    EXPECT_EQ(le16(&b[20]), 1);
    EXPECT_EQ(le16(&b[22]), 2);
    EXPECT_EQ(le32(&b[24]), 44100u);
    // The PCM header is format 1, two channels and 44100 Hz; 44100 × 2 channels × 2 bytes gives
    // 176400 bytes a second, in 4-byte frames of 16-bit samples.
    EXPECT_EQ(le32(&b[28]), 176400u);
    EXPECT_EQ(le16(&b[32]), 4);
    EXPECT_EQ(le16(&b[34]), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(&b[40]), 327168u);
    int peak = 0;
    int crossings = 0;
    int previous = 0;
    for (size_t frame = 0; frame < 81792; ++frame) {
      const uint8_t* f = &b[44 + frame * 4];
      // The channels interleave, so channel c sits at byte 2·c of each frame.
      const auto loud = static_cast<int16_t>(le16(f + 2 * c.loud));
      const auto quiet = static_cast<int16_t>(le16(f + 2 * (1 - c.loud)));
      ASSERT_EQ(quiet, 0) << "frame " << frame;
      peak = std::max(peak, std::abs(static_cast<int>(loud)));
      // A zero sample counts as non-negative; at 660 Hz over about 1.855 s, the count should be
      // near 2 × 660 × 1.855 ≈ 2448.
      if (frame > 0 && (previous < 0) != (loud < 0)) ++crossings;
      previous = loud;
    }
    EXPECT_EQ(peak, 10000);
    // Two sign changes per period over 81792 / 44100 s.
    EXPECT_NEAR(crossings / 2.0 / (81792.0 / 44100.0), c.frequency, 2.0);
    EXPECT_EQ(static_cast<int16_t>(le16(&b[44 + 2 * c.loud])), 0) << "fades in from silence";
  }
}

TEST_F(Sounds, SourceRegistersBothResources) {
  const std::string text = testing_support::file_text(root_.path() / "omnicheck_sounds.cpp");
  // The generated source must register each sound as a WAVE resource, with ids 129 and 131.
  EXPECT_NE(text.find("(L\"WAVE\", MAKEINTRESOURCE(129), 1042, kTestSoundLeft"), std::string::npos);
  EXPECT_NE(text.find("(L\"WAVE\", MAKEINTRESOURCE(131), 1042, kTestSoundRight"), std::string::npos);
}

}  // namespace
