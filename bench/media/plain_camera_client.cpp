/*
 * Connects to the camera socket and asks for 640x480 YV12. It lends the camera one shared memory
 * region split into page-rounded slots, one per buffer the reply grants, and queues every slot
 * before streaming on. Each frame message names a slot: the loop optionally copies that slot once,
 * records capture-to-now latency and queues the slot back. After the run it streams off, releases
 * the camera and unmaps, and finish turns the latencies, frame count and CPU into the result.
 */
#include "plain_camera_client.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media/camera_protocol.h"
#include "media/shared_memory.h"

namespace bench_media {
namespace {
constexpr uint32_t kWidth = 640, kHeight = 480;
}  // namespace

uint64_t now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole seconds scaled to microseconds plus the nanoseconds truncated to microseconds, on the
  // same monotonic clock that frame.capture_us is compared against.
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

double cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  // Seconds and microseconds are summed separately, so a microsecond total above 1e6 still adds
  // correctly after the division.
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void finish(CaptureResult& r, std::vector<double> latencies, uint64_t frames, double cpu, double seconds) {
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    r.median_ms = latencies[latencies.size() / 2];
    // The p99 index is 0.99 * (n - 1), truncated: for 300 samples that is 296. The median takes
    // index n / 2.
    r.p99_ms = latencies[static_cast<size_t>(0.99 * static_cast<double>(latencies.size() - 1))];
  }
  r.fps = static_cast<double>(frames) / seconds;
  // With no frames the CPU per frame stays 0 rather than dividing by zero.
  r.cpu_us_per_frame = frames ? cpu * 1e6 / static_cast<double>(frames) : 0;
}

CaptureResult plain_client(const std::string& path, bool copy, int run_seconds) {
  const int fd = camproto::connect_camera(path);
  if (fd < 0) std::exit(1);
  // Sends one request and returns its reply, skipping frame messages that arrive in between.
  // `with` is passed on to send_message alongside the words, and -1 means none is given.
  auto call = [&](const std::vector<uint32_t>& words, int with = -1) {
    camproto::send_message(fd, words, with);
    camproto::Message m;
    do camproto::receive_message(fd, m);
    while (!m.words.empty() && m.words[0] == camproto::kFrame);
    return m;
  };
  camproto::Message m = call({camproto::kSetFormat, kWidth, kHeight, camproto::kFourccYV12});
  uint32_t status = 0;
  camproto::Format f;
  camproto::parse_format_reply(m, camproto::kSetFormat, status, f);
  // Each slot is sizeimage rounded up to a 4096-byte page: 460800 bytes gives 113 pages, 462848
  // bytes.
  const size_t stride = (f.sizeimage + 4095) / 4096 * 4096;
  const int mem = media::create_sealed_memory(stride * f.buffers, "bench");
  if (mem < 0) std::exit(1);
  auto* base = static_cast<uint8_t*>(mmap(nullptr, stride * f.buffers, PROT_READ | PROT_WRITE, MAP_SHARED, mem, 0));
  std::vector<uint8_t> second(f.sizeimage);
  for (uint32_t i = 0; i < f.buffers; ++i)
    call({camproto::kQueue, i, static_cast<uint32_t>(i * stride), f.sizeimage}, mem);
  call({camproto::kStreamOn});
  std::vector<double> latencies;
  uint64_t frames = 0, copied = 0;
  const double cpu0 = cpu_seconds();
  const uint64_t start = now_us(), end = start + static_cast<uint64_t>(run_seconds) * 1000000ull;
  while (now_us() < end) {
    camproto::Message frame_message;
    // The run ends early on anything other than a received message, and a message that is not a
    // frame is skipped.
    if (camproto::receive_message(fd, frame_message) != camproto::Received::message) break;
    camproto::Frame frame;
    if (!camproto::parse_frame(frame_message, frame)) continue;
    if (copy) {
      std::memcpy(second.data(), base + frame.index * stride, f.sizeimage);
      copied += f.sizeimage;
    }
    latencies.push_back(static_cast<double>(now_us() - frame.capture_us) / 1000.0);
    ++frames;
    // The slot is queued again at once with the same offset, without waiting for a reply, so the
    // camera can refill it.
    camproto::send_message(fd, {camproto::kQueue, frame.index, static_cast<uint32_t>(frame.index * stride), f.sizeimage});
  }
  const double cpu = cpu_seconds() - cpu0;
  const double seconds = static_cast<double>(now_us() - start) / 1e6;
  call({camproto::kStreamOff});
  call({camproto::kRelease});
  close(fd);
  munmap(base, stride * f.buffers);
  close(mem);
  CaptureResult r;
  finish(r, latencies, frames, cpu, seconds);
  r.copied_per_frame = frames ? static_cast<double>(copied) / static_cast<double>(frames) : 0;
  return r;
}

}  // namespace bench_media
