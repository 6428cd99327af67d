/*
 * Builds a graph that joins the capture source to a CTestRenderer and records each sample the
 * renderer receives. The constructor adds both filters and installs on_sample, which appends under
 * mutex_; frames and last_frame copy out under the same lock. load asks the "CAM1:" source for a
 * YV12 type and stores the width and height that its pin then offers. Once width is set, on_sample
 * also reads the picture's counter from each large enough sample.
 */
#include "support/capture_graph.h"

#include <cstring>

#include "camera_picture.h"
#include "media/camera_protocol.h"

namespace media_test {

// A YV12 VideoInfo2 type with variable sample size. Only the bitmap width and height are set, and
// every other header field is zero.
CMediaType requested_type(LONG width, LONG height) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_YV12);
  mt.SetFormatType(&FORMAT_VideoInfo2);
  mt.SetVariableSize();
  mt.lSampleSize = 0;
  VIDEOINFOHEADER2 vih{};
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  return mt;
}

CaptureGraph::CaptureGraph(AllocatorKind kind) {
  graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER);
  graph.QueryInterface(&control);
  graph.QueryInterface(&events);
  source.CoCreateInstance(CLSID_VideoCaptureSource, nullptr, CLSCTX_ALL);
  test_renderer = new CTestRenderer(kind);
  // The renderer is kept both as its own class, so on_sample can be installed, and as the
  // IBaseFilter that the graph adds and later removes.
  renderer = static_cast<IBaseFilter*>(test_renderer);
  graph->AddFilter(renderer, L"Soft Renderer");
  graph->AddFilter(source, L"Test Video Capture Source");
  test_renderer->on_sample = [this](IMediaSample* sample) {
    SeenFrame seen;
    sample->GetPointer(&seen.memory);
    seen.length = sample->GetActualDataLength();
    REFERENCE_TIME end = 0;
    sample->GetTime(&seen.start, &end);
    // The counter is read only once load has set a width and the sample holds a full YV12 frame of
    // width*height*3/2 bytes; for 640x480 that is 460800 bytes.
    if (width && seen.memory && static_cast<size_t>(seen.length) >= width * height * 3 / 2)
      seen.counter = sim::camera_picture::read_counter(seen.memory, width, height, camproto::kFourccYV12);
    std::lock_guard lock(mutex_);
    frames_.push_back(seen);
    last_.assign(seen.memory, seen.memory + seen.length);
  };
}

// Stops the graph before both filters are removed.
CaptureGraph::~CaptureGraph() {
  if (control) control->Stop();
  if (graph) {
    graph->RemoveFilter(renderer);
    graph->RemoveFilter(source);
  }
}

// The pin's first type is read only when Load succeeds. Width and height are taken only from a
// format block at least as large as a VIDEOINFOHEADER2, and the type's contents are freed either
// way.
HRESULT CaptureGraph::load(LONG w, LONG h) {
  CComPtr<IFileSourceFilter> file;
  source.QueryInterface(&file);
  const CMediaType mt = requested_type(w, h);
  const HRESULT hr = file->Load(L"CAM1:", &mt);
  if (SUCCEEDED(hr)) {
    AM_MEDIA_TYPE t = pin_type();
    if (t.pbFormat && t.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
      VIDEOINFOHEADER2 vih;
      std::memcpy(&vih, t.pbFormat, sizeof vih);
      width = static_cast<uint32_t>(vih.bmiHeader.biWidth);
      height = static_cast<uint32_t>(vih.bmiHeader.biHeight);
    }
    FreeMediaType(t);
  }
  return hr;
}

// Returns the filter's first enumerated pin, or an empty pointer when there is none. Attach takes
// over the reference that Next returned.
static CComPtr<IPin> first_pin(IBaseFilter* filter) {
  CComPtr<IEnumPins> e;
  filter->EnumPins(&e);
  CComPtr<IPin> pin;
  IPin* p = nullptr;
  if (e->Next(1, &p, nullptr) == S_OK) pin.Attach(p);
  return pin;
}

HRESULT CaptureGraph::connect() { return graph->ConnectDirect(first_pin(source), first_pin(renderer), nullptr); }

std::vector<SeenFrame> CaptureGraph::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::vector<BYTE> CaptureGraph::last_frame() const {
  std::lock_guard lock(mutex_);
  return last_;
}

CaptureStats CaptureGraph::stats() const {
  CComPtr<ICaptureStats> s;
  CaptureStats out{};
  source.QueryInterface(&s);
  s->GetCaptureStats(&out);
  return out;
}

AM_MEDIA_TYPE CaptureGraph::pin_type() const {
  AM_MEDIA_TYPE out{};
  CComPtr<IEnumMediaTypes> e;
  first_pin(source)->EnumMediaTypes(&e);
  AM_MEDIA_TYPE* t = nullptr;
  // The struct is copied and only the outer allocation is freed, so the format block now belongs
  // to the returned copy.
  if (e->Next(1, &t, nullptr) == S_OK) {
    out = *t;
    CoTaskMemFree(t);
  }
  return out;
}

}  // namespace media_test
