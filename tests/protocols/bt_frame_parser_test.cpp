// BtFrameParser: what a stream of bytes from the link comes to, lines and frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BtFrameParser.h"

namespace {

using Bytes = std::vector<BYTE>;

// "L:" a line, "F<link>:" a frame, each with its text.
std::vector<std::string> parse(BtFrameParser& parser, const Bytes& bytes) {
  // Bytes go in one at a time; take yields an item only when a line or frame completes, so the
  // result lists completions in order.
  std::vector<std::string> out;
  for (BYTE b : bytes) {
    auto item = parser.take(b);
    if (!item) continue;
    char head[8];
    // The link byte is printed as two upper-case hex digits, e.g. FF or 01.
    std::snprintf(head, sizeof head, "F%02X:", item->link);
    out.push_back((item->framed ? std::string(head) : std::string("L:")) + item->text);
  }
  return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Start byte 0xBF, link 0xFF, a two-byte length 0x0008 for the eight bytes of READY.\r\n, then the
// trailer 0x00.
const Bytes kReady{0xBF, 0xFF, 0x00, 0x08, 0x52, 0x45, 0x41, 0x44, 0x59, 0x2E, 0x0D, 0x0A, 0x00};

// In these cases the trailer is the link's complement, 0x00 after link 0xFF and 0xFE after 0x01; a
// line needs a CR, LF is skipped, and text before a frame's start byte is dropped.
TEST(BtFrameParser, StreamsToLinesAndFrames) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"plain command", text("SET CONTROL MUX 1\r"), {"L:SET CONTROL MUX 1"}},
      {"line feeds are skipped", text("\nAB\r\nCD\r"), {"L:AB", "L:CD"}},
      {"no CR, no line", text("AB\n"), {}},
      {"framed reply", kReady, {"F" "FF:READY.\r\n"}},
      {"empty frame completes at its trailer", {0xBF, 0xFF, 0x00, 0x00, 0x00}, {"F" "FF:"}},
      {"frame on another link", {0xBF, 0x01, 0x00, 0x01, 0x58, 0xFE}, {"F01:X"}},
      {"wrong trailer drops the frame", {0xBF, 0xFF, 0x00, 0x01, 0x58, 0x01}, {}},
      {"a start byte in the payload begins a new frame",
       {0xBF, 0xFF, 0x00, 0x03, 0x41, 0xBF, 0xFF, 0x00, 0x01, 0x42, 0x00}, {"F" "FF:B"}},
      {"nine-bit length", cat({{0xBF, 0xFF, 0x01, 0x01}, Bytes(257, 'y'), {0x00}}), {"F" "FF:" + std::string(257, 'y')}},
      {"text after a frame starts afresh", cat({text("AB"), kReady, text("CD\r")}), {"F" "FF:READY.\r\n", "L:CD"}},
      {"frame after a frame", cat({kReady, {0xBF, 0xFF, 0x00, 0x00, 0x00}}), {"F" "FF:READY.\r\n", "F" "FF:"}},
  };
  // A fresh parser per case keeps a half-read line or frame from carrying into the next case.
  for (const Case& c : cases) {
    BtFrameParser parser;
    EXPECT_EQ(parse(parser, c.bytes), c.items) << c.what;
  }
}

// Each reset comes while the parser holds a partial item: seven characters with no CR, then a
// frame declaring length 4 with one payload byte.
TEST(BtFrameParser, ResetDropsAHalfLineAndAHalfFrame) {
  BtFrameParser parser;
  EXPECT_TRUE(parse(parser, text("SET CON")).empty());
  parser.reset();
  EXPECT_EQ(parse(parser, text("AB\r")), std::vector<std::string>{"L:AB"});
  EXPECT_TRUE(parse(parser, {0xBF, 0xFF, 0x00, 0x04, 0x41}).empty());
  parser.reset();
  EXPECT_EQ(parse(parser, text("B\r")), std::vector<std::string>{"L:B"});
}

}  // namespace
