// The A&D frame: whole frames from either end and the terminal's sealed frames,
// against frames recorded on the link.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "AndFrame.h"

namespace {

using Bytes = std::vector<BYTE>;

// The template accepts only a std::array, which is what sealed returns; copying it into Bytes lets
// EXPECT_EQ compare it with the vector literals below.
template <size_t N>
Bytes bytes_of(const std::array<BYTE, N>& a) {
  return Bytes(a.begin(), a.end());
}

// A frame is start byte, length, letter, parameters, 0x04 and a last byte; the length counts the
// whole frame, so the parameters "140" give 3 + 5 = 8 (0x08).
TEST(AndFrame, MadeFromLetterAndParameters) {
  struct Case {
    const char* what;
    BYTE start;
    BYTE letter;
    std::string_view parameters;
    Bytes frame;
  };
  const Case cases[] = {
      {"connection reply", AND_METER_START, 0x60, "", {0x1B, 0x05, 0x60, 0x04, 0xD9}},
      {"cuff pressure", AND_METER_START, 'b', "140", {0x1B, 0x08, 0x62, 0x31, 0x34, 0x30, 0x04, 0x51}},
      {"result", AND_METER_START, 'g', "120080093072",
       {0x1B, 0x11, 0x67, 0x31, 0x32, 0x30, 0x30, 0x38, 0x30, 0x30, 0x39, 0x33, 0x30, 0x37, 0x32, 0x04, 0x1F}},
      {"configuration", AND_TERMINAL_START, 0x60, "ABA ", {0x1A, 0x09, 0x60, 0x41, 0x42, 0x41, 0x20, 0x04, 0xEF}},
  };
  // The start byte is the only input that separates the ends: AND_METER_START yields 0x1B,
  // AND_TERMINAL_START 0x1A.
  for (const Case& c : cases) EXPECT_EQ(and_make_frame(c.start, c.letter, c.parameters), c.frame) << c.what;
}

// The sealed configuration frame equals, byte for byte, the configuration case made by
// and_make_frame above.
TEST(AndFrame, TheTerminalsFramesSealed) {
  EXPECT_EQ(bytes_of(and_frames::sealed(and_frames::kConfig)),
            (Bytes{0x1A, 0x09, 0x60, 0x41, 0x42, 0x41, 0x20, 0x04, 0xEF}));
  EXPECT_EQ(bytes_of(and_frames::sealed(and_frames::kPatient)), (Bytes{0x1A, 0x06, 0x61, 0x41, 0x04, 0xBC}));
  EXPECT_EQ(bytes_of(and_frames::sealed(and_frames::kStart)),
            (Bytes{0x1A, 0x0B, 0x62, 0x45, 0x41, 0x20, 0x31, 0x38, 0x30, 0x04, 0x33}));
  EXPECT_EQ(bytes_of(and_frames::sealed(and_frames::kEnd)), (Bytes{0x1A, 0x06, 0x63, 0x44, 0x04, 0x29}));
}

}  // namespace
