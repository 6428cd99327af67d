// The A&D check byte over known data and over the frames the program sends.
#include <gtest/gtest.h>

#include <vector>

#include "AndFrame.h"

namespace {

// Each case pairs a byte sequence with the check byte that and_check_byte must return over its
// full length. The expected values are fixed reference results.
TEST(AndCheckByte, KnownValues) {
  struct Case {
    const char* what;
    std::vector<BYTE> data;
    BYTE expected;
  };
  const Case cases[] = {
      {"digits 1 to 9", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4E},
      {"configuration", {0x1A, 0x09, 0x60, 'A', 'B', 'A', ' ', 0x04}, 0xEF},
      {"patient", {0x1A, 0x06, 'a', 'A', 0x04}, 0xBC},
      {"start", {0x1A, 0x0B, 'b', 'E', 'A', ' ', '1', '8', '0', 0x04}, 0x33},
      {"end", {0x1A, 0x06, 'c', 'D', 0x04}, 0x29},
      {"nothing: the complemented start value", {}, 0x00},
  };
  for (const auto& c : cases)
    EXPECT_EQ(and_check_byte(c.data.data(), static_cast<WORD>(c.data.size())), c.expected) << c.what;
}

// The buffer holds two bytes past the given length. The same result at length 9 and a different
// one at length 10 show that the length alone bounds the computation.
TEST(AndCheckByte, CoversExactlyTheGivenLength) {
  const BYTE data[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xAA, 0x55};
  EXPECT_EQ(and_check_byte(data, 9), 0x4E);
  EXPECT_NE(and_check_byte(data, 10), 0x4E);
}

}  // namespace
