// JnjFrame: the CRC, whole frames around a body and the CRC test, against frames
// recorded from the meter's side of the link.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "JnjFrame.h"

namespace {

using Bytes = std::vector<BYTE>;

TEST(JnjCrc, CheckValueAndEmptyInput) {
  constexpr std::string_view kDigits = "123456789";
  // With seed 0xFFFF, 0x29B1 is the standard CRC-16/CCITT check value over these nine digits, and
  // a count of zero leaves the seed unchanged.
  EXPECT_EQ(crc16_ccitt(0xFFFF, reinterpret_cast<const BYTE*>(kDigits.data()), 9), 0x29B1);
  EXPECT_EQ(crc16_ccitt(0xFFFF, reinterpret_cast<const BYTE*>(kDigits.data()), 0), 0xFFFF);
  // A null pointer must return the seed even with a count of nine, so the function reads no byte.
  EXPECT_EQ(crc16_ccitt(0x1234, nullptr, 9), 0x1234);
}

TEST(JnjFrame, MadeAroundABody) {
  struct Case {
    const char* what;
    BYTE link;
    Bytes body;
    Bytes frame;
  };
  // A frame is 0x02, the whole frame's size (body plus six), the link byte, the body, 0x03 and two
  // CRC bytes, low first; the clock reply's six-byte body gives 12, which is 0x0C.
  const Case cases[] = {
      {"acknowledgement", 0x07, {}, {0x02, 0x06, 0x07, 0x03, 0xFC, 0x72}},
      {"disconnect", 0x08, {}, {0x02, 0x06, 0x08, 0x03, 0xC2, 0x62}},
      {"clock reply", 0x02, {0x05, 0x06, 0x00, 0x6D, 0x44, 0x4E},
       {0x02, 0x0C, 0x02, 0x05, 0x06, 0x00, 0x6D, 0x44, 0x4E, 0x03, 0xDA, 0x4E}},
      {"count reply", 0x02, {0x05, 0x0F, 0x02, 0x00}, {0x02, 0x0A, 0x02, 0x05, 0x0F, 0x02, 0x00, 0x03, 0x2C, 0x6F}},
      {"version request", 0x00, {0x05, 0x0D, 0x02}, {0x02, 0x09, 0x00, 0x05, 0x0D, 0x02, 0x03, 0xDA, 0x71}},
  };
  for (const Case& c : cases) EXPECT_EQ(jnj_make_frame(c.link, c.body), c.frame) << c.what;
}

TEST(JnjFrame, RequestsWithFilledFields) {
  BYTE rtc[JNJ_WRITE_RTC_FRAME_SIZE];
  // The seconds 1313107200 are 0x4E446D00, and they fill four bytes, low byte first, after the
  // command bytes 0x05 0x20 0x01.
  jnj_build_write_rtc(1313107200, rtc);  // 2011-08-12 00:00:00 UTC
  EXPECT_EQ(Bytes(rtc, rtc + sizeof rtc),
            (Bytes{0x02, 0x0D, 0x03, 0x05, 0x20, 0x01, 0x00, 0x6D, 0x44, 0x4E, 0x03, 0xB2, 0x0D}));
  BYTE record[JNJ_READ_RECORD_FRAME_SIZE];
  // 0x103 puts 0x03 in the index byte, and the byte after it stays 0x00.
  jnj_build_read_record(0x103, record);  // only the low 8 bits of the index
  EXPECT_EQ(Bytes(record, record + sizeof record),
            (Bytes{0x02, 0x0A, 0x00, 0x05, 0x1F, 0x03, 0x00, 0x03, 0xFB, 0xC8}));
}

TEST(JnjFrame, CrcTestTakesTheLastTwoBytesLowFirst) {
  const Bytes good{0x02, 0x0C, 0x02, 0x05, 0x06, 0x00, 0x6D, 0x44, 0x4E, 0x03, 0xDA, 0x4E};
  struct Case {
    const char* what;
    size_t index;  // byte flipped; good.size() for none
    bool matches;
  };
  // Flipping bit 0 of any byte must break the match, whether it is framing, body or either CRC
  // byte.
  const Case cases[] = {
      {"as received", good.size(), true},
      {"start byte", 0, false},
      {"body byte", 6, false},
      {"low CRC byte", 10, false},
      {"high CRC byte", 11, false},
  };
  for (const Case& c : cases) {
    Bytes f = good;
    if (c.index < f.size()) f[c.index] ^= 0x01;
    EXPECT_EQ(jnj_crc_matches(f.data(), static_cast<WORD>(f.size())), c.matches) << c.what;
  }
  // The good frame's CRC bytes in the other order fail, so the test reads 0xDA as the low byte of
  // 0x4EDA.
  const Bytes swapped{0x02, 0x0C, 0x02, 0x05, 0x06, 0x00, 0x6D, 0x44, 0x4E, 0x03, 0x4E, 0xDA};
  EXPECT_FALSE(jnj_crc_matches(swapped.data(), static_cast<WORD>(swapped.size())));
}

TEST(JnjFrame, FixedFramesCarryTheirCrc) {
  struct Case {
    const char* what;
    const BYTE* frame;
    size_t size;
  };
  const Case cases[] = {
      {"read clock", kJnjReadRtcFrame, sizeof kJnjReadRtcFrame},
      {"disconnect", kJnjDisconnectFrame, sizeof kJnjDisconnectFrame},
      {"version", kJnjReadVersionFrame, sizeof kJnjReadVersionFrame},
      {"serial", kJnjReadSerialFrame, sizeof kJnjReadSerialFrame},
      {"count", kJnjReadCountFrame, sizeof kJnjReadCountFrame},
      {"delete", kJnjDeleteFrame, sizeof kJnjDeleteFrame},
      {"acknowledgement", kJnjAckFrame, sizeof kJnjAckFrame},
  };
  for (const Case& c : cases) {
    // Byte 1 of each ready-made frame must equal its whole size in bytes.
    EXPECT_EQ(c.frame[1], c.size) << c.what;
    EXPECT_TRUE(jnj_crc_matches(c.frame, static_cast<WORD>(c.size))) << c.what;
  }
}

}  // namespace
