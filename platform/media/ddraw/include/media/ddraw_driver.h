// The display driver's capabilities and a test hook that replaces them, makes
// one call fail and records the overlay calls, so that every branch of a
// caller's set-up can be reached.
#pragma once

#include <vector>

#include "ddraw.h"

namespace ddraw {

// Overlay support without source colour key, no alignment, stretch 125 to 8000
// (an overlay may be shown at an eighth of its size up to eight times it), one
// visible overlay, 64 MiB of video memory.
DDCAPS default_driver_caps();

enum class Call {
  create,                 // DirectDrawCreate
  set_cooperative_level,
  create_surface,
  get_caps,
  lock,
  enum_attached_surfaces,
  update_overlay,
  set_overlay_position,
  flip,
};

struct RecordedCall {
  Call call;
  HRESULT result = DD_OK;
  bool has_source = false;
  RECT source{};
  bool has_destination = false;
  RECT destination{};
  DWORD flags = 0;
  bool has_fx = false;
  DDOVERLAYFX fx{};
  LONG x = 0, y = 0;                  // SetOverlayPosition
  const void* target = nullptr;       // Flip: the target's memory
  bool has_surface = false;
  DDSURFACEDESC surface{};            // CreateSurface: the description as given
};

// While it lives, the driver reports caps(), fails the chosen call and records
// CreateSurface, Lock (its flags), UpdateOverlay, SetOverlayPosition and Flip.
// One at a time.
class TestDriver {
 public:
  TestDriver();
  ~TestDriver();
  TestDriver(const TestDriver&) = delete;
  TestDriver& operator=(const TestDriver&) = delete;

  void set_caps(const DDCAPS& caps);
  // The occurrence-th call of that kind from now on fails with result.
  void fail(Call call, HRESULT result, int occurrence = 1);
  std::vector<RecordedCall> calls() const;
  void clear_calls();
};

}  // namespace ddraw
