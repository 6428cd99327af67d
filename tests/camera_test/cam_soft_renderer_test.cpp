/*
 * Tests the soft renderer filter and its input pin. Media type checks set the renderer's width and
 * height, and the pin lends its one overlay allocator or adopts another. The allocator enforces
 * its property rules, and Commit builds the overlay whose back buffers become the samples. A
 * failed Commit leaves nothing behind, and a sample delivered through a real filter graph is
 * flipped to at once. The Renderer fixture keeps the filter alive through renderer_, with raw_ and
 * pin_ as unowned views. prepare() sets the 640x480 size through CheckMediaType before it asks for
 * and sizes the allocator, and the commit tests rely on that order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "CamOverlayAllocator.h"
#include "CamSoftRenderer.h"
#include "CamSoftRendererPin.h"
#include "com/ptr.h"
#include "debug_capture.h"
#include "media/ddraw_display.h"
#include "media/test_source.h"
#include "support/overlay_fixture.h"

namespace {

using ddraw::Call;
// One YV12 frame of 640x480: a full luma plane plus two quarter-size chroma planes, 307200 × 3 / 2
// = 460800 bytes.
constexpr LONG kFrame = 640 * 480 * 3 / 2;

// Builds a video media type whose zeroed header holds only the width and height. FORMAT_VideoInfo
// gives a VIDEOINFOHEADER and any other format a VIDEOINFOHEADER2. A nonzero length cuts the
// format block to that many bytes, which lets a case pass a header that is too short.
CMediaType videoType(const GUID& subtype, const GUID& format, LONG width, LONG height, ULONG length = 0) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&format);
  if (format == FORMAT_VideoInfo) {
    VIDEOINFOHEADER vih{};
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    // SetFormat copies length bytes from vih, so a length below sizeof vih leaves a truncated
    // block.
    mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), length ? length : sizeof vih);
  } else {
    VIDEOINFOHEADER2 vih{};
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), length ? length : sizeof vih);
  }
  return mt;
}

class Renderer : public camera_test_support::OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    HRESULT hr = S_OK;
    // The constructor reports failure through hr. renderer_ holds the reference that keeps the
    // filter alive.
    raw_ = new CamSoftRenderer(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    renderer_ = static_cast<IBaseFilter*>(raw_);
    // Pin 0 is the renderer's input pin; the fixture does not own this pointer.
    pin_ = static_cast<CamSoftRendererPin*>(raw_->GetPin(0));
  }
  void TearDown() override {
    // The test's allocator reference is dropped first, then the renderer, both before the base
    // teardown.
    allocator_.Release();
    renderer_.Release();
    OverlayTest::TearDown();
  }

  // The pin's allocator, sized for count frames of 640 x 480.
  HRESULT prepare(LONG count, LONG size = kFrame) {
    // The result is ignored. The call is made for its effect of setting the renderer to 640x480,
    // as MediaTypesAndTheSizeTheyLeave shows, before the allocator is sized.
    const CMediaType mt = videoType(MEDIASUBTYPE_YV12, FORMAT_VideoInfo2, 640, 480);
    raw_->CheckMediaType(&mt);
    HRESULT hr = pin_->GetAllocator(&allocator_);
    if (FAILED(hr)) return hr;
    // The fields are cBuffers, cbBuffer, cbAlign and cbPrefix. Alignment 1 and prefix 0 are the
    // only values SetProperties accepts.
    ALLOCATOR_PROPERTIES request{count, size, 1, 0}, actual{};
    return allocator_->SetProperties(&request, &actual);
  }

  // Takes up to count samples without waiting and stops at the first GetBuffer that is not S_OK.
  // It returns their data pointers, so asking for one more than were committed shows the limit:
  // takeAll(4) on three buffers returns three.
  std::vector<BYTE*> takeAll(LONG count) {
    std::vector<IMediaSample*> samples;
    std::vector<BYTE*> memory;
    for (LONG i = 0; i < count; ++i) {
      IMediaSample* s = nullptr;
      if (allocator_->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT) != S_OK) break;
      BYTE* p = nullptr;
      s->GetPointer(&p);
      memory.push_back(p);
      samples.push_back(s);
    }
    // Samples go back only after the loop, so each GetBuffer above got a different sample.
    for (IMediaSample* s : samples) s->Release();
    return memory;
  }

  CamSoftRenderer* raw_ = nullptr;
  CComPtr<IBaseFilter> renderer_;
  CamSoftRendererPin* pin_ = nullptr;
  CComPtr<IMemAllocator> allocator_;
};

// All cases run in order on one renderer, so a rejected type or a short header leaves the size
// from the case before it. RGB565 and audio keep NV12's 320x240. A VIDEOINFOHEADER one byte short
// still returns S_OK, keeps 320x240 instead of 800x600 and repeats the old trace. The short
// VIDEOINFOHEADER2 keeps 1280x720. A top-down height of -240 is stored as 240.
TEST_F(Renderer, MediaTypesAndTheSizeTheyLeave) {
  struct Case {
    const char* what;
    CMediaType type;
    HRESULT result;
    LONG width, height;
    const char* trace;  // null: no trace
  } cases[] = {
      {"VIDEOINFOHEADER2 640x480", videoType(MEDIASUBTYPE_YV12, FORMAT_VideoInfo2, 640, 480), S_OK, 640, 480,
       "WIDTH 640,HEIGHT 480,interleved\r\n"},
      {"top-down NV12", videoType(MEDIASUBTYPE_NV12, FORMAT_VideoInfo2, 320, -240), S_OK, 320, 240,
       "WIDTH 320,HEIGHT 240,interleved\r\n"},
      {"RGB565", videoType(MEDIASUBTYPE_RGB565, FORMAT_VideoInfo2, 640, 480), VFW_E_INVALIDMEDIATYPE, 320, 240,
       nullptr},
      {"audio", [] {
         CMediaType mt(&MEDIATYPE_Audio);
         mt.SetSubtype(&MEDIASUBTYPE_YV12);
         return mt;
       }(),
       VFW_E_INVALIDMEDIATYPE, 320, 240, nullptr},
      {"VIDEOINFOHEADER one byte short", videoType(MEDIASUBTYPE_YV12, FORMAT_VideoInfo, 800, 600, 87), S_OK, 320,
       240, "WIDTH 320,HEIGHT 240,interleved\r\n"},
      {"VIDEOINFOHEADER", videoType(MEDIASUBTYPE_YV12, FORMAT_VideoInfo, 1280, 720), S_OK, 1280, 720,
       "WIDTH 1280,HEIGHT 720,interleved\r\n"},
      {"VIDEOINFOHEADER2 one byte short", videoType(MEDIASUBTYPE_YV12, FORMAT_VideoInfo2, 640, 480, 111), S_OK,
       1280, 720, "WIDTH 1280,HEIGHT 720,interleved\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh capture for each case, so the trace compared is only this call's.
    testing_support::DebugCapture debug;
    EXPECT_EQ(raw_->CheckMediaType(&c.type), c.result);
    EXPECT_EQ(raw_->m_width, c.width);
    EXPECT_EQ(raw_->m_height, c.height);
    EXPECT_EQ(debug.text(), c.trace ? c.trace : "");
  }
  EXPECT_EQ(raw_->CheckMediaType(nullptr), E_POINTER);
}

// Both calls return the same CamOverlayAllocator. The pin holds one reference and each caller one,
// three in all, so AddRef returns 4.
TEST_F(Renderer, ThePinAlwaysProposesItsOneAllocator) {
  IMemAllocator* first = nullptr;
  IMemAllocator* second = nullptr;
  EXPECT_EQ(pin_->GetAllocator(nullptr), E_POINTER);
  ASSERT_EQ(pin_->GetAllocator(&first), S_OK);
  ASSERT_EQ(pin_->GetAllocator(&second), S_OK);
  EXPECT_EQ(first, second);
  EXPECT_NE(dynamic_cast<CamOverlayAllocator*>(first), nullptr);
  // The pin's reference and one per caller.
  EXPECT_EQ(first->AddRef(), 4u);
  first->Release();
  // Notifying with the pin's own allocator adds no reference, so the count stays at 3 and AddRef
  // again returns 4. TRUE is kept as the read-only flag.
  EXPECT_EQ(pin_->NotifyAllocator(first, TRUE), S_OK);
  EXPECT_EQ(first->AddRef(), 4u);
  first->Release();
  EXPECT_TRUE(pin_->IsReadOnly());
  EXPECT_EQ(pin_->NotifyAllocator(nullptr, FALSE), E_POINTER);
  first->Release();
  EXPECT_EQ(second->Release(), 1u);  // the pin's reference lives on
}

// The new CMemAllocator starts with no reference, and the AddRef makes it ours (1). After
// NotifyAllocator the pin holds it too, and it has dropped its own, leaving only our GetAllocator
// reference on that one.
TEST_F(Renderer, NotifyAllocatorWithAnotherAllocatorKeepsItAndReleasesTheOwnOne) {
  IMemAllocator* own = nullptr;
  ASSERT_EQ(pin_->GetAllocator(&own), S_OK);
  HRESULT hr = S_OK;
  IMemAllocator* other = new CMemAllocator(nullptr, nullptr, &hr);
  ASSERT_EQ(hr, S_OK);
  other->AddRef();
  ASSERT_EQ(pin_->NotifyAllocator(other, FALSE), S_OK);
  // Ours and the pin's on the new one; only ours left on the old one.
  EXPECT_EQ(other->AddRef(), 3u);
  other->Release();
  EXPECT_EQ(own->AddRef(), 2u);
  own->Release();
  IMemAllocator* proposed = nullptr;
  // From now on the pin proposes the adopted allocator, not its own.
  ASSERT_EQ(pin_->GetAllocator(&proposed), S_OK);
  EXPECT_EQ(proposed, other);
  proposed->Release();
  EXPECT_FALSE(pin_->IsReadOnly());
  // Our reference was the last one, so the pin's own allocator is destroyed here.
  EXPECT_EQ(own->Release(), 0u);
  EXPECT_EQ(other->Release(), 1u);  // the pin's reference lives on
}

TEST_F(Renderer, PropertiesWantAlignmentOneAndAnUncommittedAllocator) {
  ASSERT_EQ(pin_->GetAllocator(&allocator_), S_OK);
  // Both 0 and 4 are refused, so only an alignment of 1 passes.
  for (LONG align : {0, 4}) {
    ALLOCATOR_PROPERTIES request{3, kFrame, align, 0}, actual{1, 1, 1, 1};
    EXPECT_EQ(allocator_->SetProperties(&request, &actual), VFW_E_BADALIGN) << align;
    // actual starts with every field at 1, and the expected sum of 0 shows that the refusal wrote
    // the fields.
    EXPECT_EQ(actual.cBuffers + actual.cbBuffer + actual.cbAlign + actual.cbPrefix, 0);
  }
  ALLOCATOR_PROPERTIES request{3, kFrame, 1, 0}, actual{};
  EXPECT_EQ(allocator_->SetProperties(nullptr, &actual), E_POINTER);
  EXPECT_EQ(allocator_->SetProperties(&request, nullptr), E_POINTER);
  ASSERT_EQ(prepare(3), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  // Properties are fixed once committed; a change needs a Decommit first.
  EXPECT_EQ(allocator_->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
}

TEST_F(Renderer, CommitMakesTheBackBuffersTheSamples) {
  ASSERT_EQ(prepare(3), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  // Commit built an overlay with three back buffers at the prepared 640x480.
  ASSERT_EQ(g_bufferCount, 3);
  EXPECT_EQ(g_bufferTable[0].width, 640u);
  EXPECT_EQ(g_bufferTable[0].height, 480u);
  // The fourth GetBuffer with AM_GBF_NOWAIT fails, so three pointers come back.
  const std::vector<BYTE*> memory = takeAll(4);
  ASSERT_EQ(memory.size(), 3u);
  const std::set<void*> samples(memory.begin(), memory.end());
  const std::set<void*> backBuffers{g_bufferTable[0].address, g_bufferTable[1].address, g_bufferTable[2].address};
  EXPECT_EQ(samples, backBuffers);

  // Stop and run again with the same properties: same overlay, same samples.
  IDirectDrawSurface* overlay = g_overlaySurface;
  ASSERT_EQ(allocator_->Decommit(), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  EXPECT_EQ(g_overlaySurface, overlay);
  // One show across both commits: the recommit with unchanged properties did not redo the overlay.
  EXPECT_EQ(count(Call::update_overlay), 1);
  const std::vector<BYTE*> again = takeAll(3);
  EXPECT_EQ(std::set<void*>(again.begin(), again.end()), backBuffers);
}

TEST_F(Renderer, ACommitWithOtherPropertiesTakesTheOverlayDownAndBuildsANewOne) {
  ASSERT_EQ(prepare(3), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  ASSERT_EQ(allocator_->Decommit(), S_OK);
  // Only the second commit's driver calls are recorded from here.
  driver_.clear_calls();

  const CMediaType smaller = videoType(MEDIASUBTYPE_YV12, FORMAT_VideoInfo2, 320, 240);
  ASSERT_EQ(raw_->CheckMediaType(&smaller), S_OK);
  ALLOCATOR_PROPERTIES request{4, 320 * 240 * 3 / 2, 1, 0}, actual{};
  ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);

  // The old overlay is hidden before the new one is made, with the new size and count.
  std::vector<std::string> seen;
  // Only overlay updates and creations of overlay-capable surfaces are kept. Any other surface
  // creation is skipped.
  for (const ddraw::RecordedCall& c : driver_.calls()) {
    // An update with DDOVER_HIDE counts as a hide, and any other flags as a show.
    if (c.call == Call::update_overlay) seen.push_back(c.flags == DDOVER_HIDE ? "hide" : "show");
    if (c.call == Call::create_surface && c.surface.ddsCaps.dwCaps & DDSCAPS_OVERLAY)
      seen.push_back("overlay " + std::to_string(c.surface.dwWidth) + "x" + std::to_string(c.surface.dwHeight) +
                     " with " + std::to_string(c.surface.dwBackBufferCount));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"hide", "overlay 320x240 with 4", "show"}));
  ASSERT_EQ(g_bufferCount, 4);
  EXPECT_EQ(g_bufferTable[0].width, 320u);
  EXPECT_EQ(g_bufferTable[0].height, 240u);
  // Asking for five against four back buffers returns the four.
  const std::vector<BYTE*> memory = takeAll(5);
  std::set<void*> backBuffers;
  for (int i = 0; i < 4; ++i) backBuffers.insert(g_bufferTable[i].address);
  EXPECT_EQ(std::set<void*>(memory.begin(), memory.end()), backBuffers);
  EXPECT_EQ(ddraw::overlay_view().width, 320u);
}

// Each case makes Commit fail with E_OUTOFMEMORY and then expects no DirectDraw object, surface,
// buffer or buffer event, and no more live COM objects than before the commit. The causes are a
// driver without overlays, a failing GetCaps, samples one byte larger than a frame, and 33
// samples, more than the overlay accepts.
TEST_F(Renderer, AFailedSetUpFailsTheCommitAndLeavesNothing) {
  struct Case {
    const char* what;
    std::function<void(ddraw::TestDriver&)> driver;
    LONG count, size;
  } cases[] = {
      {"no overlay support",
       [](ddraw::TestDriver& d) {
         DDCAPS caps = ddraw::default_driver_caps();
         caps.dwOverlayCaps = 0;
         d.set_caps(caps);
       },
       3, kFrame},
      {"GetCaps fails after DirectDraw and the primary surface exist",
       [](ddraw::TestDriver& d) { d.fail(Call::get_caps, DDERR_OUTOFCAPS); }, 3, kFrame},
      {"buffers smaller than the samples", [](ddraw::TestDriver&) {}, 3, kFrame + 1},
      {"more samples than the overlay can have", [](ddraw::TestDriver&) {}, 33, kFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Caps go back to the default each time, since an earlier case may have changed them.
    driver_.set_caps(ddraw::default_driver_caps());
    c.driver(driver_);
    ASSERT_EQ(prepare(c.count, c.size), S_OK);
    // The baseline is taken after prepare, so the allocator itself is not counted as left over.
    const long live = com::live_objects();
    EXPECT_EQ(allocator_->Commit(), E_OUTOFMEMORY);
    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(g_directDraw, nullptr);
    EXPECT_EQ(g_primarySurface, nullptr);
    EXPECT_EQ(g_overlaySurface, nullptr);
    EXPECT_EQ(g_bufferCount, 0);
    // No event by the first buffer's name still exists.
    EXPECT_EQ(OpenEvent(0, FALSE, L"CAM_BUFFER_HANDLE_0"), nullptr);
    EXPECT_LE(com::live_objects(), live);
    // prepare() fetches the allocator again for the next case.
    allocator_.Release();
  }
}

// A test source offering YV12 640x480 with three buffers is connected straight to the pin, and Run
// commits the allocator. One delivered sample must become the shown buffer and the overlay's front
// with a single flip. A sample whose memory is not a back buffer is accepted but shows nothing.
TEST_F(Renderer, ASampleFromTheSourceIsFlippedToAtOnce) {
  HRESULT hr = S_OK;
  auto* source = new media_testing::CTestSourceFilter({videoType(MEDIASUBTYPE_YV12, FORMAT_VideoInfo2, 640, 480)},
                                                      ALLOCATOR_PROPERTIES{3, kFrame, 1, 0}, &hr);
  CComPtr<IBaseFilter> sourceFilter(static_cast<IBaseFilter*>(source));
  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER), S_OK);
  CComPtr<IMediaControl> control;
  ASSERT_EQ(graph.QueryInterface(&control), S_OK);
  ASSERT_EQ(graph->AddFilter(renderer_, L"Soft Renderer"), S_OK);
  ASSERT_EQ(graph->AddFilter(sourceFilter, L"Source"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->Pin(), pin_, nullptr), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_EQ(g_bufferCount, 3);

  BYTE* delivered = nullptr;
  ASSERT_EQ(source->DeliverOne([&](BYTE* data, LONG) { delivered = data; }), S_OK);
  EXPECT_EQ(g_lastShownBuffer, delivered);
  ddraw::read_overlay([&](const ddraw::OverlayView& view) { EXPECT_EQ(view.front, delivered); });
  EXPECT_EQ(count(Call::flip), 1);

  // A sample of another allocator shows nothing.
  CMediaSample foreign(nullptr, nullptr, &hr, nullptr, 0);
  BYTE elsewhere[16] = {};
  foreign.SetPointer(elsewhere, sizeof elsewhere);
  EXPECT_EQ(raw_->Receive(&foreign), S_OK);
  ddraw::read_overlay([&](const ddraw::OverlayView& view) { EXPECT_EQ(view.front, delivered); });
  EXPECT_EQ(raw_->Receive(nullptr), E_POINTER);

  // The graph is stopped before the filters are removed, which drops the graph's references to
  // them.
  ASSERT_EQ(control->Stop(), S_OK);
  graph->RemoveFilter(renderer_);
  graph->RemoveFilter(sourceFilter);
}

}  // namespace
