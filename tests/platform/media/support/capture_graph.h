// A graph of the capture source on "CAM1:" and a test renderer, and what the
// renderer saw of each frame.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "com/ptr.h"
#include "media/capture_source.h"
#include "support/test_renderer.h"

namespace media_test {

CMediaType requested_type(LONG width = 640, LONG height = 480);

struct SeenFrame {
  std::optional<uint32_t> counter;  // read back from the sim camera's picture
  BYTE* memory = nullptr;
  REFERENCE_TIME start = 0;
  LONG length = 0;
};

class CaptureGraph {
 public:
  explicit CaptureGraph(AllocatorKind kind = AllocatorKind::shared);
  ~CaptureGraph();

  HRESULT load(LONG width = 640, LONG height = 480);
  HRESULT connect();
  // Frames seen so far; the last frame's bytes when keep_last.
  std::vector<SeenFrame> frames() const;
  std::vector<BYTE> last_frame() const;
  CaptureStats stats() const;
  AM_MEDIA_TYPE pin_type() const;  // the source pin's first offered type (caller frees)

  CComPtr<IGraphBuilder> graph;
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEventEx> events;
  CComPtr<IBaseFilter> source;
  CComPtr<IBaseFilter> renderer;
  CTestRenderer* test_renderer = nullptr;
  uint32_t width = 0, height = 0;

 private:
  mutable std::mutex mutex_;
  std::vector<SeenFrame> frames_;
  std::vector<BYTE> last_;
};

}  // namespace media_test
