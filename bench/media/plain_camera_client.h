// The plain client of the simulated camera, the baseline of the capture
// benchmarks: it claims the camera over its socket, lends memfd buffers,
// dequeues and requeues each frame (copying it once when asked), and measures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench_media {

uint64_t now_us();       // CLOCK_MONOTONIC, the camera's capture clock
double cpu_seconds();    // user and system time of the whole process

struct CaptureResult {
  double fps = 0;
  double copied_per_frame = 0;
  double median_ms = 0, p99_ms = 0;
  double cpu_us_per_frame = 0;
};

// Fills the rate, the latency quantiles (milliseconds) and the CPU per frame.
void finish(CaptureResult& r, std::vector<double> latencies, uint64_t frames, double cpu, double seconds);

// Runs the client on the camera socket at path for seconds; exits the process
// when the camera cannot be reached.
CaptureResult plain_client(const std::string& path, bool copy, int seconds);

}  // namespace bench_media
