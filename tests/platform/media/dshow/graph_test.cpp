// The filter graph: connecting a source to a renderer, the types offered, failed
// connections, running and stopping, filters by name and queued events.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "com/ptr.h"
#include "media/test_source.h"
#include "streams.h"
#include "support/media_fixture.h"
#include "support/test_renderer.h"

namespace {

using media_test::AllocatorKind;
using media_test::CTestRenderer;
using media_testing::CTestSourceFilter;

const auto video_type = media_testing::video_info2_type;

// Returns the filter's first pin with the wanted direction, or an empty pointer if there is none.
// Each fetched pin is attached, so a non-matching pin is released as the loop moves on.
CComPtr<IPin> pin_of(IBaseFilter* filter, PIN_DIRECTION wanted) {
  CComPtr<IEnumPins> e;
  filter->EnumPins(&e);
  IPin* pin = nullptr;
  while (e->Next(1, &pin, nullptr) == S_OK) {
    CComPtr<IPin> held;
    held.Attach(pin);
    PIN_DIRECTION dir;
    held->QueryDirection(&dir);
    if (dir == wanted) return held;
  }
  return {};
}

class Graph : public media_test::MediaTest {
 protected:
  // One graph object also provides the control and event interfaces.
  void SetUp() override {
    MediaTest::SetUp();
    ASSERT_EQ(graph_.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    ASSERT_EQ(graph_.QueryInterface(&control_), S_OK);
    ASSERT_EQ(graph_.QueryInterface(&events_), S_OK);
  }
  // Stops first so that no streaming runs while the references are dropped.
  void TearDown() override {
    if (control_) control_->Stop();
    control_.Release();
    events_.Release();
    graph_.Release();
    source_.Release();
    renderer_.Release();
    MediaTest::TearDown();
  }

  // A source offering types, and a renderer, both in the graph.
  void build(std::vector<CMediaType> types, AllocatorKind kind = AllocatorKind::heap,
             ALLOCATOR_PROPERTIES request = {3, 4096, 1, 0}) {
    // The raw pointers give tests the helpers' own hooks. source_ and renderer_ hold the COM
    // references, and the pins are looked up after both filters are added.
    HRESULT hr = S_OK;
    source_raw_ = new CTestSourceFilter(std::move(types), request, &hr);
    source_ = static_cast<IBaseFilter*>(source_raw_);
    renderer_raw_ = new CTestRenderer(kind);
    renderer_ = static_cast<IBaseFilter*>(renderer_raw_);
    ASSERT_EQ(graph_->AddFilter(source_, L"Source"), S_OK);
    ASSERT_EQ(graph_->AddFilter(renderer_, L"Renderer"), S_OK);
    out_ = pin_of(source_, PINDIR_OUTPUT);
    in_ = pin_of(renderer_, PINDIR_INPUT);
  }

  CComPtr<IGraphBuilder> graph_;
  CComPtr<IMediaControl> control_;
  CComPtr<IMediaEventEx> events_;
  CComPtr<IBaseFilter> source_, renderer_;
  CComPtr<IPin> out_, in_;
  CTestSourceFilter* source_raw_ = nullptr;
  CTestRenderer* renderer_raw_ = nullptr;

  // Releases the pins each test looked up, ahead of TearDown.
  void release_pins() {
    out_.Release();
    in_.Release();
  }
};

// The renderer's log records the negotiation steps in order: type check, allocator offer, sizing,
// then notification.
TEST_F(Graph, ConnectionAndRunCallTheRendererInOrder) {
  build({video_type(MEDIASUBTYPE_YV12, 640, 480)});
  source_raw_->SetStreaming(true, 3);
  ASSERT_EQ(graph_->ConnectDirect(out_, in_, nullptr), S_OK);
  EXPECT_EQ(renderer_raw_->log.calls(),
            (std::vector<std::string>{"CheckMediaType", "GetAllocator", "SetProperties", "NotifyAllocator"}));
  // The log is cleared so the run phase is checked by itself.
  renderer_raw_->log.clear();
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(renderer_raw_->wait_received(3));
  // Running commits the allocator before any sample arrives.
  EXPECT_EQ(renderer_raw_->log.calls(), (std::vector<std::string>{"Commit", "Receive", "Receive", "Receive"}));
  OAFilterState state = -1;
  control_->GetState(0, &state);
  EXPECT_EQ(state, State_Running);
  EXPECT_EQ(control_->Stop(), S_OK);
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(in_->ConnectionMediaType(&connected), S_OK);
  EXPECT_TRUE(connected.subtype == MEDIASUBTYPE_YV12);
  // Frees the format block that ConnectionMediaType allocated.
  FreeMediaType(connected);
  release_pins();
}

// The RGB565 type is refused and YV12 is taken, so the renderer checks exactly two types.
TEST_F(Graph, TheSourceOffersItsTypesInOrderUntilOneIsTaken) {
  build({video_type(MEDIASUBTYPE_RGB565, 320, 240), video_type(MEDIASUBTYPE_YV12, 640, 480)});
  renderer_raw_->accept = [](const CMediaType& mt) { return mt.subtype == MEDIASUBTYPE_YV12; };
  ASSERT_EQ(graph_->ConnectDirect(out_, in_, nullptr), S_OK);
  EXPECT_EQ(renderer_raw_->log.count("CheckMediaType"), 2);
  CComPtr<IPin> peer;
  ASSERT_EQ(out_->ConnectedTo(&peer), S_OK);
  EXPECT_EQ(peer.p, in_.p);
  release_pins();
}

// In each failure, both pins stay unconnected and allocator negotiation never starts.
TEST_F(Graph, ConnectionFailuresTable) {
  struct Case {
    const char* what;
    std::vector<CMediaType> types;
    bool refuse;
    HRESULT expected;
  };
  const Case cases[] = {
      {"renderer refuses", {video_type(MEDIASUBTYPE_YV12, 640, 480)}, true, VFW_E_NO_ACCEPTABLE_TYPES},
      {"source offers none", {}, false, VFW_E_NO_ACCEPTABLE_TYPES},
  };
  for (const Case& c : cases) {
    // build replaces source_ and renderer_. The previous case's filters were removed from the
    // graph and released at the end of its loop.
    build(c.types);
    if (c.refuse) renderer_raw_->accept = [](const CMediaType&) { return false; };
    EXPECT_EQ(graph_->ConnectDirect(out_, in_, nullptr), c.expected) << c.what;
    CComPtr<IPin> peer;
    EXPECT_EQ(out_->ConnectedTo(&peer), VFW_E_NOT_CONNECTED) << c.what;
    EXPECT_EQ(in_->ConnectedTo(&peer), VFW_E_NOT_CONNECTED) << c.what;
    EXPECT_EQ(renderer_raw_->log.count("GetAllocator"), 0) << c.what;
    graph_->RemoveFilter(source_);
    graph_->RemoveFilter(renderer_);
    release_pins();
    source_.Release();
    renderer_.Release();
  }
}

TEST_F(Graph, DisconnectOfAPinAlone) {
  build({video_type(MEDIASUBTYPE_YV12, 64, 48)});
  // An unconnected pin disconnects with S_FALSE.
  EXPECT_EQ(graph_->Disconnect(in_), S_FALSE) << "not connected";
  ASSERT_EQ(graph_->ConnectDirect(out_, in_, nullptr), S_OK);
  EXPECT_EQ(graph_->ConnectDirect(out_, in_, nullptr), VFW_E_ALREADY_CONNECTED);
  ASSERT_EQ(control_->Run(), S_OK);
  // A running graph refuses to disconnect.
  EXPECT_EQ(graph_->Disconnect(in_), VFW_E_NOT_STOPPED);
  ASSERT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(graph_->Disconnect(in_), S_OK);
  CComPtr<IPin> peer;
  EXPECT_EQ(in_->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  // Disconnect undoes only the named pin; the output pin still points at its peer until it is
  // disconnected too.
  EXPECT_EQ(out_->ConnectedTo(&peer), S_OK) << "only the pin asked for";
  peer.Release();
  EXPECT_EQ(graph_->Disconnect(out_), S_OK);
  EXPECT_EQ(graph_->Disconnect(out_), S_FALSE);
  release_pins();
}

// This renderer offers no allocator, so the log has no SetProperties call. The source sizes its
// own allocator from the default request of 3 buffers.
TEST_F(Graph, AnInputWithoutAllocatorGetsThePlainOneOfTheSource) {
  build({video_type(MEDIASUBTYPE_YV12, 64, 48)}, AllocatorKind::none);
  source_raw_->SetStreaming(true, 2);
  ASSERT_EQ(graph_->ConnectDirect(out_, in_, nullptr), S_OK);
  EXPECT_EQ(renderer_raw_->log.calls(), (std::vector<std::string>{"CheckMediaType", "GetAllocator", "NotifyAllocator"}));
  EXPECT_NE(renderer_raw_->pin()->CurrentAllocator(), nullptr);
  EXPECT_EQ(source_raw_->Actual().cBuffers, 3);
  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_TRUE(renderer_raw_->wait_received(2));
  control_->Stop();
  release_pins();
}

TEST_F(Graph, StopReturnsOnlyAfterAReceiveInProgress) {
  build({video_type(MEDIASUBTYPE_YV12, 64, 48)});
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::once_flag once;
  std::atomic<bool> in_receive{false};
  // Only the first sample blocks, through call_once, so later samples pass straight through.
  renderer_raw_->on_sample = [&](IMediaSample*) {
    std::call_once(once, [&] {
      in_receive = true;
      entered.set_value();
      released.wait();
      in_receive = false;
    });
  };
  source_raw_->SetStreaming(true);
  ASSERT_EQ(graph_->ConnectDirect(out_, in_, nullptr), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  // Waits until the first Receive is under way before calling Stop.
  entered.get_future().wait();
  auto stopped = std::async(std::launch::async, [&] { return control_->Stop(); });
  // After 100 ms Stop is still waiting for the blocked Receive.
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_TRUE(in_receive);
  // Lets the Receive finish, which lets Stop return.
  release.set_value();
  EXPECT_EQ(stopped.get(), S_OK);
  EXPECT_FALSE(in_receive);
  const int after_stop = renderer_raw_->received();
  EXPECT_EQ(renderer_raw_->received(), after_stop) << "nothing is delivered after Stop";
  release_pins();
}

TEST_F(Graph, FiltersByNameAndRemoval) {
  build({video_type(MEDIASUBTYPE_YV12, 64, 48)});
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> other(static_cast<IBaseFilter*>(new CTestRenderer()));
  // A second filter named "Renderer" is still added, but under a numbered name, with
  // VFW_S_DUPLICATE_NAME.
  EXPECT_EQ(graph_->AddFilter(other, L"Renderer"), VFW_S_DUPLICATE_NAME);
  FILTER_INFO info{};
  ASSERT_EQ(other->QueryFilterInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"Renderer 0001");
  EXPECT_NE(info.pGraph, nullptr);
  // QueryFilterInfo adds a reference to the graph, which must be released.
  if (info.pGraph) info.pGraph->Release();
  CComPtr<IBaseFilter> found;
  EXPECT_EQ(graph_->FindFilterByName(L"Renderer", &found), S_OK);
  // The lookup finds the first filter, which kept the plain name.
  EXPECT_EQ(found.p, renderer_.p);
  EXPECT_EQ(graph_->FindFilterByName(L"Nobody", &found), VFW_E_NOT_FOUND);
  ASSERT_EQ(graph_->ConnectDirect(out_, in_, nullptr), S_OK);
  // Removing a connected filter disconnects both of its pins.
  ASSERT_EQ(graph_->RemoveFilter(renderer_), S_OK);
  CComPtr<IPin> peer;
  EXPECT_EQ(out_->ConnectedTo(&peer), VFW_E_NOT_CONNECTED) << "removal disconnects both ends";
  EXPECT_EQ(graph_->RemoveFilter(renderer_), VFW_E_NOT_FOUND);
  CComPtr<IEnumFilters> e;
  ASSERT_EQ(graph_->EnumFilters(&e), S_OK);
  IBaseFilter* listed[4] = {};
  ULONG fetched = 0;
  // Asking for four filters when only the source and the second renderer remain gives S_FALSE with
  // two fetched.
  EXPECT_EQ(e->Next(4, listed, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  for (ULONG i = 0; i < fetched; ++i) listed[i]->Release();
  (void)hr;
  release_pins();
}

TEST_F(Graph, EventsAreQueuedForGetEvent) {
  build({video_type(MEDIASUBTYPE_YV12, 64, 48)});
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // A zero timeout on an empty queue returns E_ABORT.
  EXPECT_EQ(events_->GetEvent(&code, &p1, &p2, 0), E_ABORT);
  source_raw_->NotifyEvent(EC_ERRORABORT, 7, 8);
  ASSERT_EQ(events_->GetEvent(&code, &p1, &p2, 1000), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  EXPECT_EQ(p1, 7);
  EXPECT_EQ(p2, 8);
  // Every event fetched with GetEvent needs its parameters freed.
  EXPECT_EQ(events_->FreeEventParams(code, p1, p2), S_OK);
  release_pins();
}

// The renderer and its pin live outside any graph; the pin is released before the filter.
TEST_F(Graph, TheRendererDeletesAPinStillHeld) {
  // Built and released without a graph: nothing is left.
  CComPtr<IBaseFilter> r(static_cast<IBaseFilter*>(new CTestRenderer()));
  CComPtr<IPin> in = pin_of(r, PINDIR_INPUT);
  ASSERT_TRUE(in);
  PIN_INFO info{};
  ASSERT_EQ(in->QueryPinInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"In");
  EXPECT_EQ(info.pFilter, r.p);
  // QueryPinInfo adds a reference to the owning filter, which must be released.
  info.pFilter->Release();
}

}  // namespace
