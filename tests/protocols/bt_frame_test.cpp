// The Bluetooth link frame as sent, and the payload length as the flags and
// length bytes give it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BtFrame.h"

namespace {

using Bytes = std::vector<BYTE>;

// Each case gives the whole frame: 0xBF, the link byte, flags, length, the payload bytes as
// passed, then one last byte, which is 0x00 on BT_CONTROL_LINK and 0xFE on link 0x01 here.
TEST(BtFrame, MadeAroundAPayload) {
  struct Case {
    const char* what;
    BYTE link;
    std::string text;
    Bytes frame;
  };
  const Case cases[] = {
      {"SSP command", BT_CONTROL_LINK, "SET BT SSP 3 0",
       {0xBF, 0xFF, 0x00, 0x0E, 0x53, 0x45, 0x54, 0x20, 0x42, 0x54, 0x20, 0x53, 0x53, 0x50, 0x20, 0x33, 0x20, 0x30,
        0x00}},
      {"listing", BT_CONTROL_LINK, "SET", {0xBF, 0xFF, 0x00, 0x03, 0x53, 0x45, 0x54, 0x00}},
      {"empty", BT_CONTROL_LINK, "", {0xBF, 0xFF, 0x00, 0x00, 0x00}},
      {"text with its terminator", BT_CONTROL_LINK, std::string("AB\0", 3), {0xBF, 0xFF, 0x00, 0x03, 0x41, 0x42, 0x00, 0x00}},
      {"another link", 0x01, "X", {0xBF, 0x01, 0x00, 0x01, 0x58, 0xFE}},
  };
  // The size is passed apart from the pointer, so the zero inside "AB\0" is sent as payload and
  // counts in the length (3), and the empty text still gets a five-byte frame.
  for (const Case& c : cases) EXPECT_EQ(bt_make_frame(c.link, c.text.data(), c.text.size()), c.frame) << c.what;
}

TEST(BtFrame, LongPayloadsCarryTheNinthBitInTheFlags) {
  struct Case {
    size_t size;
    BYTE flags;
    BYTE length;
    size_t payload;
  };
  // A size of 300 is 0x12C: its ninth bit goes to the flags (0x01) and its low byte, 0x2C, to the
  // length; 600 is cut to 511, which is 0x1FF.
  const Case cases[] = {
      {255, 0x00, 0xFF, 255},
      {256, 0x01, 0x00, 256},
      {300, 0x01, 0x2C, 300},
      {511, 0x01, 0xFF, 511},
      {600, 0x01, 0xFF, 511},  // cut to what the flags can say
  };
  for (const Case& c : cases) {
    std::string text(c.size, 'x');
    Bytes f = bt_make_frame(BT_CONTROL_LINK, text.data(), text.size());
    ASSERT_EQ(f.size(), c.payload + BT_FRAME_OVERHEAD) << c.size;
    EXPECT_EQ(f[2], c.flags) << c.size;
    EXPECT_EQ(f[3], c.length) << c.size;
    EXPECT_EQ(f.back(), 0x00) << c.size;
  }
}

TEST(BtFrame, PayloadLengthFromFlagsAndLength) {
  struct Case {
    int flags;
    int length;
    int payload;
  };
  // From these cases, flags bit 0 adds 256 and bit 1 adds 1024, so flags 0x03 with length 4 gives
  // 1280 + 4 = 1284.
  const Case cases[] = {
      {0x00, 0x08, 8}, {0x00, 0x00, 0}, {0x01, 0x04, 260}, {0x02, 0x04, 1028}, {0x03, 0x04, 1284},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bt_payload_length(c.flags, c.length), c.payload) << c.flags << " " << c.length;
}

}  // namespace
