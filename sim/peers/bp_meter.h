// What the two blood-pressure-meter peers share: their options and the course of
// a measurement as a meter runs it.
//   --result SYS,DIA,PULSE  the values of the result (default 120,80,72)
//   --error                 the measurement ends in the family's error reply
//   --answer-from N         ignores the first N - 1 configuration frames
//   --silent                answers nothing
#pragma once

#include <array>
#include <chrono>

#include "peer.h"

namespace sim {

struct BpMeterOptions {
  int systolic = 120;
  int diastolic = 80;
  int pulse = 72;
  bool error = false;
  long answer_from = 1;
  bool silent = false;
};

// Takes the meter options; a bad value is left as an error in `options`.
BpMeterOptions parse_bp_meter_options(PeerOptions& options);

// Cuff pressures reported while the cuff is pumped up, and the pause between the
// steps of a measurement.
inline constexpr std::array<int, 4> kBpRisingPressures{40, 90, 140, 180};
inline constexpr std::chrono::milliseconds kBpStep(150);

// Counts configuration frames and says which to answer.
class ConfigAnswerer {
 public:
  explicit ConfigAnswerer(long answer_from) : answer_from_(answer_from) {}
  bool next() { return ++seen_ >= answer_from_; }

 private:
  long answer_from_;
  long seen_ = 0;
};

}  // namespace sim
