// The A&D meter peer: the terminal's recorded frames in, the meter's frames out.
#include "support/peer_script.h"

namespace {

using namespace peer_testing;
using sim::DriverSignal;

const Bytes kConfig = from_hex("1A 09 60 41 42 41 20 04 EF");
const Bytes kPatient = from_hex("1A 06 61 41 04 BC");
const Bytes kStart = from_hex("1A 0B 62 45 41 20 31 38 30 04 33");
const Bytes kEnd = from_hex("1A 06 63 44 04 29");

// A measurement: pressurising, rising cuff pressure, measuring, pulse detection,
// 150 ms apart, then `last`.
std::vector<std::string> measurement(const std::string& last) {
  return {"+150 ms 1B 05 5A 04 87",          "+150 ms 1B 08 62 30 34 30 04 E5", "+150 ms 1B 08 62 30 39 30 04 B4",
          "+150 ms 1B 08 62 31 34 30 04 51", "+150 ms 1B 08 62 31 38 30 04 30", "+150 ms 1B 05 76 04 0C",
          "+150 ms 1B 05 73 04 F9",          "+150 ms " + last};
}

// Each entry gives a name, the peer options, what the terminal sends and what the meter must write
// back at 19200 baud; an end or a connector-off signal during a measurement stops all its frames,
// and frames with the meter's own start byte or without 0x04 get no answer.
TEST(AndPeer, AnswersRecordedFrames) {
  expect_exchanges("and", 19200, {
      {"configuration", {}, {kConfig}, {"1B 05 60 04 D9"}},
      {"patient", {}, {kPatient}, {"1B 05 61 04 E8"}},
      {"end", {}, {kEnd}, {"1B 05 63 04 8A"}},
      {"measurement", {}, {kStart},
       measurement("1B 11 67 31 32 30 30 38 30 30 39 33 30 37 32 04 1F")},  // 120, 80, mean 93, pulse 72
      {"--error", {"--error"}, {kStart}, measurement("1B 05 57 04 DB")},
      {"end breaks the measurement off", {}, {kStart, kEnd}, {"1B 05 63 04 8A"}},
      {"connector off breaks it off", {}, {kStart, DriverSignal::bp_off}, {}},
      {"--answer-from 2", {"--answer-from", "2"}, {kConfig, kConfig}, {"1B 05 60 04 D9"}},
      {"meter's own start byte", {}, {from_hex("1B 05 60 04 D9")}, {}},
      {"no 0x04 before the check byte", {}, {from_hex("1A 06 61 41 05 BC")}, {}},
      {"--silent", {"--silent"}, {kConfig}, {}},
  });
}

}  // namespace
