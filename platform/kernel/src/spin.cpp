/*
 * Decides whether to busy-wait for a reply. spin_time is fixed once per process and is zero when
 * one CPU is usable. SpinCredit spins freely after an answered spin, spends one credit per miss,
 * then only probes.
 */
#include "kernel/spin.h"

#include <sched.h>

#include <algorithm>

namespace kernel {

namespace {

// Long enough for a thread that runs to answer a message it was handed.
constexpr auto kSpin = std::chrono::microseconds(30);

}  // namespace

std::chrono::steady_clock::duration spin_time() {
  static const std::chrono::steady_clock::duration spin = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) <= 1)
      return std::chrono::steady_clock::duration::zero();
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(kSpin);
  }();
  return spin;
}

bool SpinCredit::worth_spinning() {
  if (credit_ > 0) return true;
  if (++skipped_ < probe_every_) return false;
  skipped_ = 0;
  return true;
}

void SpinCredit::spun(bool answered) {
  if (answered) {
    credit_ = kFull;
    probe_every_ = kFirstProbe;
  } else if (credit_ > 0) {
    --credit_;
  } else {
    // With no credit left, each miss doubles the gap between probes, up to kLastProbe.
    probe_every_ = std::min(probe_every_ * 2, kLastProbe);
  }
}

}  // namespace kernel
