// The Jenex meter peer: the terminal's recorded frames in, the meter's frames out.
#include "support/peer_script.h"

namespace {

using namespace peer_testing;
using sim::DriverSignal;

// With one more FF in front of this frame, the expected writes are empty. The peer therefore does
// not skip an extra FF to find the frame.
const Bytes kConfig = from_hex("FF FF FF FF 00 11 00 09 01 00 0A");
// kStart starts the timed measurement frames. kStop differs from it only in its eighth and last
// bytes, and gets no answer while idle.
const Bytes kStart = from_hex("FF FF FF FF 81 11 81 19 01 00 9B");
const Bytes kStop = from_hex("FF FF FF FF 81 11 81 1A 01 00 9C");

// Measuring, rising cuff pressure, 150 ms apart, then `last`.
std::vector<std::string> measurement(const std::string& last) {
  // Six writes, each 150 ms after the one before. Only the last one changes between the
  // measurement, --error and --result cases.
  return {"+150 ms FF FF FF FF 81 11 81 21 01 00 A3",       "+150 ms FF FF FF FF 81 11 81 27 01 02 00 28 D3",
          "+150 ms FF FF FF FF 81 11 81 27 01 02 00 5A 05", "+150 ms FF FF FF FF 81 11 81 27 01 02 00 8C 37",
          "+150 ms FF FF FF FF 81 11 81 27 01 02 00 B4 5F", "+150 ms " + last};
}

TEST(JenexPeer, AnswersRecordedFrames) {
  // Each case makes a new peer at 19200 unless it gives its own speed. With bp_off right after
  // kStart, no write is recorded, not even the first measuring frame. With --answer-from 3, three
  // configuration frames give a single answer.
  expect_exchanges("jenex", 19200, {
      {"configuration", {}, {kConfig}, {"FF FF FF FF 81 11 81 09 01 00 8B"}},
      {"configuration after noise", {}, {cat({from_hex("12 34"), kConfig})}, {"FF FF FF FF 81 11 81 09 01 00 8B"}},
      {"a fifth FF in a row is the frame's byte 4", {}, {cat({from_hex("FF"), kConfig})}, {}},
      {"measurement", {}, {kStart}, measurement("FF FF FF FF 81 11 81 23 01 06 00 50 00 78 00 48 BB")},
      {"--error", {"--error"}, {kStart}, measurement("FF FF FF FF 81 11 81 24 01 01 01 A8")},
      {"--result", {"--result", "130,85,70"}, {kStart},
       measurement("FF FF FF FF 81 11 81 23 01 06 00 55 00 82 00 46 C8")},
      {"stop while idle", {}, {kStop}, {}},
      {"connector off breaks a measurement off", {}, {kStart, DriverSignal::bp_off}, {}},
      {"--answer-from 3", {"--answer-from", "3"}, {kConfig, kConfig, kConfig}, {"FF FF FF FF 81 11 81 09 01 00 8B"}},
      {"--silent", {"--silent"}, {kConfig}, {}},
  });
}

}  // namespace
