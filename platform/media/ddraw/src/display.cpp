/*
 * Owns the one DisplayState and the helpers that the ddraw code calls on it. hooked_result,
 * driver_caps, record and the video memory helpers take no lock of their own, while the public
 * functions lock the mutex themselves. read_overlay and convert_overlay take scan_out first and
 * the mutex inside it. Video memory is one shared region, made on first use and handed out
 * first-fit in whole pages.
 */
#include <algorithm>
#include <cstring>

#include "display_state.h"

namespace ddraw {
namespace detail {

DisplayState& display() {
  // Used until the process ends, by threads that may outlive static destruction.
  static DisplayState* state = new DisplayState;
  return *state;
}

HRESULT hooked_result(DisplayState& d, Call call) {
  for (auto it = d.failures.begin(); it != d.failures.end(); ++it) {
    if (it->call != call) continue;
    // Each matching entry still counting down loses one and is passed over; the first one at zero
    // fires and is erased. fail(Call::lock, E_FAIL, 2) stores 1: the first Lock takes it to 0 and
    // succeeds, and the second returns E_FAIL.
    if (it->remaining-- > 0) continue;
    const HRESULT result = it->result;
    d.failures.erase(it);
    return result;
  }
  return DD_OK;
}

DDCAPS driver_caps(DisplayState& d) {
  // Test caps replace the defaults only while hooked. dwSize, the memory fields and the visible
  // overlay count are always set here, so set_caps cannot change them.
  DDCAPS caps = d.hooked ? d.caps : default_driver_caps();
  caps.dwSize = sizeof(DDCAPS);
  caps.dwVidMemTotal = static_cast<DWORD>(kVideoMemoryBytes);
  size_t used = 0;
  for (const auto& block : d.used) used += block.second;
  caps.dwVidMemFree = static_cast<DWORD>(kVideoMemoryBytes - used);
  caps.dwCurrVisibleOverlays = d.view.visible ? 1 : 0;
  return caps;
}

void record(DisplayState& d, const RecordedCall& call) {
  if (d.hooked) d.calls.push_back(call);
}

BYTE* allocate_video_memory(DisplayState& d, size_t size) {
  if (!d.region) {
    d.region = std::make_unique<media::SharedRegion>(kVideoMemoryBytes, "video-memory");
    if (!d.region->valid()) {
      // A region that failed to map is dropped, so the next allocation tries again.
      d.region.reset();
      return nullptr;
    }
  }
  const size_t page = media::page_size();
  // With 4096-byte pages, a 640 x 480 YV12 frame of 460800 bytes takes 113 pages, or 462848 bytes.
  size = (size + page - 1) / page * page;
  size_t offset = 0;
  auto it = d.used.begin();
  for (; it != d.used.end(); ++it) {
    // The gap before each block is tried in offset order, and the first gap that fits wins.
    if (it->first - offset >= size) break;
    offset = it->first + it->second;
  }
  if (offset + size > d.region->size()) return nullptr;
  // Inserting before the block that ended the search keeps used sorted by offset.
  d.used.insert(it, {offset, size});
  return d.region->data() + offset;
}

void free_video_memory(DisplayState& d, const BYTE* block) {
  if (!d.region || !block) return;
  const size_t offset = static_cast<size_t>(block - d.region->data());
  // Only a block that starts at that offset is freed; any other pointer frees nothing.
  std::erase_if(d.used, [offset](const auto& b) { return b.first == offset; });
}

void notify_listener() {
  // The listener is copied under the mutex and called without it, so it may call back into display
  // functions that lock.
  std::function<void()> listener;
  {
    std::lock_guard lock(display().mutex);
    listener = display().listener;
  }
  if (listener) listener();
}

}  // namespace detail

using detail::display;

DDCAPS default_driver_caps() {
  DDCAPS caps{};
  caps.dwSize = sizeof(DDCAPS);
  caps.dwOverlayCaps = DDOVERLAYCAPS_FOURCC;
  caps.dwNumFourCCCodes = 1;
  caps.dwMaxVisibleOverlays = 1;
  caps.dwMinOverlayStretch = 125;  // the display scales as it shows: down to an eighth
  caps.dwMaxOverlayStretch = 8000;
  return caps;
}

TestDriver::TestDriver() {
  std::lock_guard lock(display().mutex);
  display().hooked = true;
  display().caps = default_driver_caps();
  display().failures.clear();
  display().calls.clear();
}

TestDriver::~TestDriver() {
  std::lock_guard lock(display().mutex);
  display().hooked = false;
  display().failures.clear();
  display().calls.clear();
}

void TestDriver::set_caps(const DDCAPS& caps) {
  std::lock_guard lock(display().mutex);
  display().caps = caps;
}

void TestDriver::fail(Call call, HRESULT result, int occurrence) {
  std::lock_guard lock(display().mutex);
  // occurrence 1 stores 0, so the next such call fails; an occurrence of 0 or less behaves the
  // same.
  display().failures.push_back({call, result, occurrence - 1});
}

std::vector<RecordedCall> TestDriver::calls() const {
  std::lock_guard lock(display().mutex);
  return display().calls;
}

void TestDriver::clear_calls() {
  std::lock_guard lock(display().mutex);
  display().calls.clear();
}

OverlayView overlay_view() {
  std::lock_guard lock(display().mutex);
  OverlayView view = display().view;
  // No frame pointer leaves here without the scan-out lock.
  view.front = nullptr;
  return view;
}

void read_overlay(const std::function<void(const OverlayView&)>& read) {
  std::lock_guard scan(display().scan_out);
  OverlayView view;
  {
    std::lock_guard lock(display().mutex);
    view = display().view;
  }
  read(view);
}

void set_overlay_listener(std::function<void()> listener) {
  std::lock_guard lock(display().mutex);
  display().listener = std::move(listener);
}

bool convert_overlay(uint32_t* pixels, int width, int height, int stride_pixels) {
  auto& d = display();
  std::lock_guard scan(d.scan_out);
  OverlayView view;
  bool new_frame = false;
  {
    std::lock_guard lock(d.mutex);
    view = d.view;
    // The flip count is noted here, so each flipped frame adds to shown_frames at most once.
    new_frame = view.flips != d.last_converted_flip;
    d.last_converted_flip = view.flips;
  }
  if (!view.visible || !view.front) return false;
  // No scaling to another size: a destination of 800 x 480 needs width 800 and height 480.
  if (view.destination.right - view.destination.left != width || view.destination.bottom - view.destination.top != height)
    return false;
  convert_yv12(view.front, view.width, view.height, view.source, pixels, width, height, stride_pixels,
               view.source_key ? &view.key : nullptr);
  std::lock_guard lock(d.mutex);
  ++d.conversions;
  if (new_frame) ++d.shown_frames;
  // 800 x 480 pixels of four bytes each count 1536000 bytes.
  d.bytes_copied += static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * sizeof(uint32_t);
  return true;
}

FrameStats frame_stats() {
  auto& d = display();
  FrameStats stats;
  std::lock_guard lock(d.mutex);
  stats.flips = d.view.flips;
  stats.flips_refused = d.flips_refused;
  stats.conversions = d.conversions;
  stats.shown_frames = d.shown_frames;
  stats.bytes_copied = d.bytes_copied;
  return stats;
}

}  // namespace ddraw
