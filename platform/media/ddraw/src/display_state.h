// The one display of the process: driver capabilities and the test hook, video
// memory, the primary surface and the overlay chain, and what the screen shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ddraw.h"
#include "media/ddraw_display.h"
#include "media/ddraw_driver.h"
#include "media/shared_memory.h"

namespace ddraw::detail {

inline constexpr size_t kVideoMemoryBytes = size_t{64} << 20;

struct Failure {
  Call call;
  HRESULT result;
  int remaining;  // calls of that kind still to pass before the failing one
};

class Chain;

struct DisplayState {
  std::mutex mutex;         // everything below but scan_out
  std::timed_mutex scan_out;  // held by whoever reads the shown buffer

  // Driver and test hook.
  bool hooked = false;
  DDCAPS caps{};
  std::vector<Failure> failures;
  std::vector<RecordedCall> calls;

  // Video memory: the region and its used blocks (offset, size), by offset.
  std::unique_ptr<media::SharedRegion> region;
  std::vector<std::pair<size_t, size_t>> used;

  bool primary_exists = false;
  Chain* overlay = nullptr;

  // What the screen shows.
  OverlayView view;
  uint64_t last_converted_flip = 0;
  std::function<void()> listener;

  std::atomic<uint64_t> flips_refused{0};
  // Under mutex, so that frame_stats reads them together.
  uint64_t conversions = 0;
  uint64_t shown_frames = 0;
  uint64_t bytes_copied = 0;
};

DisplayState& display();

// Under display().mutex: the failure the hook has chosen for this call, or DD_OK.
HRESULT hooked_result(DisplayState& d, Call call);
DDCAPS driver_caps(DisplayState& d);
void record(DisplayState& d, const RecordedCall& call);

// Under display().mutex: page-aligned blocks of video memory; null when full.
BYTE* allocate_video_memory(DisplayState& d, size_t size);
void free_video_memory(DisplayState& d, const BYTE* block);

// Calls the listener, if any, without a lock held.
void notify_listener();

}  // namespace ddraw::detail
