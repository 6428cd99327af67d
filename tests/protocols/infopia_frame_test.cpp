// InfopiaFrame: the records' check (sum and digit fields) and the time-set frame,
// against records and a frame recorded from the meter's side of the link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InfopiaFrame.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

// 2011-08-12 09:30, glucose 105, with the meter's check bytes (s = 32).
const Bytes kRecord105 = [] {
  Bytes r = ascii("00011108120930105000");
  r.insert(r.end(), {0x20, 0x40});
  return r;
}();

TEST(InfopiaFrame, SumOfDigitValuesKeepsEightBits) {
  const Bytes nines = ascii(std::string(40, '9'));  // 360
  const Bytes below = {0x2F};                       // -1
  EXPECT_EQ(infopia_sum(kRecord105.data(), INFOPIA_RECORD_CHECKED), 0x20);
  EXPECT_EQ(infopia_sum(nines.data(), 40), 360 & 0xFF);
  EXPECT_EQ(infopia_sum(below.data(), 1), 0xFF);
  EXPECT_EQ(infopia_sum(nullptr, 0), 0);
}

TEST(InfopiaFrame, SealedRecordCarriesTheMetersCheckBytes) {
  Bytes r = kRecord105;
  r[20] = r[21] = 0;
  infopia_seal_record(r.data());
  EXPECT_EQ(r, kRecord105);
  // A sum past 127 wraps its double too.
  Bytes high = ascii("99999999999999999999");  // s = 180
  high.resize(INFOPIA_RECORD_SIZE);
  infopia_seal_record(high.data());
  EXPECT_EQ(high[20], 180);
  EXPECT_EQ(high[21], (2 * 180) & 0xFF);
}

TEST(InfopiaFrame, RecordCheck) {
  struct Case {
    const char* what;
    size_t index;  // byte replaced; kRecord105.size() for none
    BYTE value;
    bool valid;
  };
  const Case cases[] = {
      {"as received", kRecord105.size(), 0, true},
      {"check byte", 20, 0x21, false},
      {"doubled check byte", 21, 0x41, false},
      {"a digit changed", 9, '3', false},
      {"a byte before the digit fields changed", 1, '5', false},
  };
  for (const Case& c : cases) {
    Bytes r = kRecord105;
    if (c.index < r.size()) r[c.index] = c.value;
    EXPECT_EQ(infopia_record_valid(r.data()), c.valid) << c.what;
  }
}

// Line noise that sums right: only bytes 4 to 16 must be digits.
TEST(InfopiaFrame, DigitFieldsAreBytesFourToSixteen) {
  struct Case {
    const char* what;
    size_t index;
    BYTE value;
    bool valid;
  };
  const Case cases[] = {
      {"a letter in the head", 1, 'Q', true},
      {"a letter before the year", 3, 'Q', true},
      {"a slash in the year", 4, '/', false},
      {"a colon in the month", 7, ':', false},
      {"a zero byte in the minute", 12, '\0', false},
      {"a high byte in the glucose value", 16, 0xF0, false},
      {"a letter after the glucose value", 17, 'Q', true},
  };
  for (const Case& c : cases) {
    Bytes r = kRecord105;
    r[c.index] = c.value;
    infopia_seal_record(r.data());
    EXPECT_EQ(infopia_record_valid(r.data()), c.valid) << c.what;
  }
}

TEST(InfopiaFrame, TimeFrameAtTheExampleTime) {
  BYTE frame[INFOPIA_TIME_FRAME_SIZE];
  infopia_build_time(2011, 8, 12, 9, 30, frame);
  const Bytes expected{0x50, 0x44, 0x54, 0x31, 0x31, 0x30, 0x38, 0x31, 0x32, 0x30, 0x39, 0x33, 0x30, 0x19, 0x32};
  EXPECT_EQ(Bytes(frame, frame + sizeof frame), expected);
}

}  // namespace
