/*
 * Reads the blood-pressure meter options from the peer's command line; --result is parsed field by
 * field with from_chars and range-checked.
 */
#include "bp_meter.h"

#include <charconv>
#include <string>

namespace sim {

namespace {

// "120,80,72": three numbers within their ranges.
bool parse_result(const std::string& text, BpMeterOptions& out) {
  int values[3] = {};
  const int limits[3] = {999, 999, 255};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    // A leading minus parses, so -5 reaches the range check and fails.
    auto [next, ec] = std::from_chars(p, end, values[i]);
    if (ec != std::errc() || values[i] < 0 || values[i] > limits[i]) return false;
    p = next;
    if (i < 2) {
      if (p == end || *p != ',') return false;
      ++p;
    }
  }
  // Trailing text after the pulse refuses the whole value: "120,80,72x" fails.
  if (p != end) return false;
  out.systolic = values[0];
  out.diastolic = values[1];
  out.pulse = values[2];
  return true;
}

}  // namespace

BpMeterOptions parse_bp_meter_options(PeerOptions& options) {
  BpMeterOptions meter;
  std::string result;
  // A value that fails leaves the defaults in place, since parse_result writes to out only after
  // all three fields parse.
  if (options.text("--result", result) && !parse_result(result, meter))
    options.fail("--result takes SYS,DIA,PULSE (0-999, 0-999, 0-255)");
  meter.error = options.flag("--error");
  options.number("--answer-from", meter.answer_from, 1, 1000000);
  meter.silent = options.flag("--silent");
  return meter;
}

}  // namespace sim
