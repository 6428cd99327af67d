// What the harnesses share: a failed oracle aborts (a finding for libFuzzer, a
// failed replay), and the debug channel as one harness input left it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/debug.h"

namespace fuzzing {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz oracle failed: %s\n", what);
  std::abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

// The debug channel dropped: a run's output is libFuzzer's own.
inline void quiet() {
  kernel::set_debug_sink([](std::string_view) {});
}

// Every debug write while it lives, one entry each (the harness's own thread);
// the channel is quiet afterwards.
class DebugWrites {
 public:
  DebugWrites() {
    kernel::set_debug_sink([this](std::string_view text) { writes_.emplace_back(text); });
  }
  ~DebugWrites() { quiet(); }
  DebugWrites(const DebugWrites&) = delete;
  DebugWrites& operator=(const DebugWrites&) = delete;

  const std::vector<std::string>& writes() const { return writes_; }
  void clear() { writes_.clear(); }

 private:
  std::vector<std::string> writes_;
};

}  // namespace fuzzing
