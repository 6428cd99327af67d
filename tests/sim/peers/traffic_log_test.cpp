// The traffic of a port that never rests keeps only its most recent passages, so
// the log and the reply that shows it stay small.
#include <gtest/gtest.h>

#include <string>

#include "traffic_log.h"

namespace {

size_t lines_of(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(TrafficLog, KeepsTheNewestPassagesWithinItsBounds) {
  struct Case {
    const char* what;
    size_t max_entries, max_bytes, passages, passage_size;
    size_t lines_kept;
  };
  const Case cases[] = {
      {"entries bound", 10, 1 << 20, 50, 4, 10},
      {"bytes bound", 4096, 64, 50, 16, 4},
      {"one passage larger than the bytes bound", 4096, 64, 1, 1000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::TrafficLog log(c.max_entries, c.max_bytes);
    for (size_t i = 0; i < c.passages; ++i) {
      sim::Bytes bytes(c.passage_size, static_cast<uint8_t>(i));
      bytes.back() = 0xEE;
      log.add(i % 2 ? sim::Direction::to_peer : sim::Direction::to_program, bytes);
    }
    std::string text = log.format();
    EXPECT_EQ(lines_of(text), c.lines_kept);
    // The newest passage is the last line, whole or by its end.
    auto last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_NE(last.find(" EE\n"), std::string::npos) << last;
    EXPECT_LE(text.size(), c.max_entries * 40 + c.max_bytes * 3);
  }
}

}  // namespace
