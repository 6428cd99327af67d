// How long a thread that is about to block on another thread's answer may spin
// first: a wake-up through the scheduler costs tens of microseconds here, so an
// answer that comes at once is cheaper to spin for. With one processor to run on
// the other thread cannot answer while this one spins, so none is spent.
#pragma once

#include <chrono>

namespace kernel {

// Zero when this process may run on one processor only.
std::chrono::steady_clock::duration spin_time();

// Spins are spent only while they pay: each thread keeps a little credit that a
// spin which ended in the answer renews and a spin in vain uses up. Once the
// credit is gone it tries again now and then, less often after every probe in
// vain, so that traffic at a line's pace pays next to nothing for the probes.
class SpinCredit {
 public:
  bool worth_spinning();
  void spun(bool answered);

 private:
  int credit_ = kFull;
  unsigned skipped_ = 0;
  unsigned probe_every_ = kFirstProbe;
  static constexpr int kFull = 4;
  static constexpr unsigned kFirstProbe = 16;
  static constexpr unsigned kLastProbe = 1024;
};

}  // namespace kernel
