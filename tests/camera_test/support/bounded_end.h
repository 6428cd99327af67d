// A bounded wait for a worker thread's end. A worker that spins cannot be ended
// from outside, so the test program then ends at once, failed, instead of
// hanging.
#pragma once

#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace camera_test_support {

inline void expectEnds(QThread& worker, const char* what) {
  if (worker.wait(20000)) return;
  std::fprintf(stderr, "FAILED: %s: the worker did not end within 20 s\n", what);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace camera_test_support
