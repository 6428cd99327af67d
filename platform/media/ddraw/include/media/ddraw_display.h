// What the display shows of the overlay, for the screen plane, tests and
// benchmarks. The screen is 1024 x 600; the overlay's picture is its front buffer
// after the latest flip, in YV12 (pitch = width).
#pragma once

#include <cstdint>
#include <functional>

#include "ddraw.h"

namespace ddraw {

inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 600;

struct OverlayView {
  bool visible = false;
  const BYTE* front = nullptr;  // YV12 frame of width x height: Y, then V, then U
  DWORD width = 0;
  DWORD height = 0;
  RECT source{};       // within the frame
  RECT destination{};  // screen pixels
  bool source_key = false;
  DDCOLORKEY key{};    // low and high byte per component: Y in bits 16-23, U 8-15, V 0-7
  uint64_t flips = 0;  // since the process started
};

// The overlay as shown now, without the frame (no lock held).
OverlayView overlay_view();

// Runs read with the overlay view while it holds the display's scan-out lock, so
// that no Flip changes the shown buffer meanwhile (a Flip waits at most 16 ms).
void read_overlay(const std::function<void(const OverlayView&)>& read);

// Called (on the changing thread, no lock held) whenever the overlay is shown,
// hidden, moved to another place or flipped. One listener; null removes it.
void set_overlay_listener(std::function<void()> listener);

// Converts the shown overlay into ARGB32 pixels (0xAARRGGBB) of the destination
// rectangle's size, under the scan-out lock: BT.601 studio range, nearest
// source pixel; key-matched pixels transparent (0). False when nothing is shown
// or the destination is not width x height. Counts one display conversion and
// the bytes of the pixels it wrote.
bool convert_overlay(uint32_t* pixels, int width, int height, int stride_pixels);

// The conversion itself, for one YV12 frame (pitch = frame width).
void convert_yv12(const BYTE* frame, DWORD frame_width, DWORD frame_height, const RECT& source, uint32_t* pixels,
                  int width, int height, int stride_pixels, const DDCOLORKEY* source_key);

struct FrameStats {
  uint64_t flips = 0;           // flips that changed the shown buffer
  uint64_t flips_refused = 0;   // flips refused while the display read the shown buffer
  uint64_t bytes_copied = 0;    // bytes the display copied: a flip none, a conversion the pixels it wrote
  uint64_t conversions = 0;     // display conversions
  uint64_t shown_frames = 0;    // flipped frames that a conversion showed (each counted once)
};
FrameStats frame_stats();

}  // namespace ddraw
