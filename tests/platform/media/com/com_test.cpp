// The COM runtime subset: initialisation per thread, object creation and its
// refusals, counted references, interfaces of the graph, overrides, error codes.
#include <gtest/gtest.h>

#include <thread>

#include "com/classes.h"
#include "com/live_objects.h"
#include "com/ptr.h"
#include "dshow.h"
#include "objbase.h"
#include "support/media_fixture.h"

namespace {

// A class id registered nowhere, used for the unknown-class refusal and for an override that has
// no previous factory.
const GUID kUnknownClass{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(ComRuntime, CreateFailsWhileNoThreadHasInitialised) {
  // Preset to a non-null value so the check proves a failed creation clears the out pointer.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &out),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(out, nullptr);
  // Another thread's initialisation serves the whole process.
  std::thread([] {
    // Initialisation counts for the whole process, so creation succeeds from this thread too;
    // everything is released before CoUninitialize.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CComPtr<IGraphBuilder> graph;
    EXPECT_EQ(graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    graph.Release();
    CoUninitialize();
  }).join();
  // live_objects counts objects alive in the runtime; zero shows every reference taken above was
  // dropped.
  EXPECT_EQ(com::live_objects(), 0);
}

TEST(ComRuntime, InitialisationIsCountedPerThreadAndMultithreadedOnly) {
  // Only the multithreaded model is accepted. A second initialisation returns S_FALSE and needs
  // its own CoUninitialize, so creation still works after the first one and fails after the
  // second.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), E_INVALIDARG);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  CoUninitialize();
  CComPtr<IGraphBuilder> graph;
  EXPECT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
  graph.Release();
  CoUninitialize();
  EXPECT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), CO_E_NOTINITIALIZED);
}

class ComCreate : public media_test::MediaTest {};

TEST_F(ComCreate, RefusalsTable) {
  struct Case {
    const char* what;
    GUID clsid;
    DWORD context;
    IID iid;
    bool null_out;
    HRESULT expected;
  };
  // A local-server context finds nothing, since these classes are only in process; the capture
  // source also answers for IFileSourceFilter.
  const Case cases[] = {
      {"unknown class", kUnknownClass, CLSCTX_ALL, IID_IUnknown, false, REGDB_E_CLASSNOTREG},
      {"null out", CLSID_FilterGraph, CLSCTX_ALL, IID_IGraphBuilder, true, E_POINTER},
      {"missing interface", CLSID_FilterGraph, CLSCTX_ALL, IID_IFileSourceFilter, false, E_NOINTERFACE},
      {"not in process", CLSID_FilterGraph, CLSCTX_LOCAL_SERVER, IID_IGraphBuilder, false, REGDB_E_CLASSNOTREG},
      {"graph", CLSID_FilterGraph, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, false, S_OK},
      {"capture source", CLSID_VideoCaptureSource, CLSCTX_ALL, IID_IBaseFilter, false, S_OK},
      {"source as file source", CLSID_VideoCaptureSource, CLSCTX_ALL, IID_IFileSourceFilter, false, S_OK},
  };
  for (const Case& c : cases) {
    void* out = reinterpret_cast<void*>(1);
    const HRESULT hr = CoCreateInstance(c.clsid, nullptr, c.context, c.iid, c.null_out ? nullptr : &out);
    EXPECT_EQ(hr, c.expected) << c.what;
    // With a null out pointer there is nothing further to check.
    if (c.null_out) continue;
    if (SUCCEEDED(hr)) {
      ASSERT_NE(out, nullptr) << c.what;
      static_cast<IUnknown*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr) << c.what;
    }
  }
}

TEST_F(ComCreate, CountedReferenceKeepsAndReleases) {
  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
  EXPECT_EQ(com::live_objects(), 1);
  CComPtr<IMediaControl> control;
  ASSERT_EQ(graph.QueryInterface(&control), S_OK);
  // The copy takes its own reference, which alone keeps the graph alive below.
  CComPtr<IMediaControl> copy = control;
  graph.Release();
  control.Release();
  EXPECT_EQ(com::live_objects(), 1) << "the copy still holds the graph";
  CComPtr<IMediaEventEx> events;
  EXPECT_EQ(copy->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)), S_OK);
  // Assigning null drops the copy's reference; the graph lives on through events until it is
  // released.
  copy = nullptr;
  events.Release();
  EXPECT_EQ(com::live_objects(), 0);
}

TEST_F(ComCreate, TheGraphIsOneObjectBehindEachOfItsInterfacesAndNoOther) {
  CComPtr<IUnknown> graph;
  ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
  // Each interface must lead back to the same IUnknown pointer, the rule by which COM tells one
  // object from another.
  const IID mine[] = {IID_IUnknown,    IID_IGraphBuilder, IID_IFilterGraph,   IID_IMediaControl,
                      IID_IMediaEvent, IID_IMediaEventEx, IID_IMediaEventSink};
  for (const IID& iid : mine) {
    void* out = nullptr;
    ASSERT_EQ(graph->QueryInterface(iid, &out), S_OK);
    ASSERT_NE(out, nullptr);
    auto* as = static_cast<IUnknown*>(out);
    CComPtr<IUnknown> identity;
    EXPECT_EQ(as->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity.p, graph.p);
    as->Release();
  }
  // Filter and pin interfaces are refused, and the out pointer is cleared.
  for (const IID& iid : {IID_IBaseFilter, IID_IPin, IID_IMemInputPin, IID_IFileSourceFilter}) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(graph->QueryInterface(iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(graph->QueryInterface(IID_IMediaControl, nullptr), E_POINTER);
  graph.Release();
  EXPECT_EQ(com::live_objects(), 0);
}

// Refuses every creation, so a call through an override is easy to tell apart from one reaching
// the class's own factory.
HRESULT RefusingFactory(LPUNKNOWN, REFIID, void**) { return E_UNEXPECTED; }

TEST_F(ComCreate, AnOverrideStandsInForTheClassUntilItGoes) {
  CComPtr<IGraphBuilder> graph;
  {
    // previous() returns the factory being replaced, which is null for an unregistered class;
    // leaving the scope puts the old state back for both classes.
    com::ClassOverride graphs(CLSID_FilterGraph, &RefusingFactory);
    EXPECT_NE(graphs.previous(), nullptr);
    com::ClassOverride unknown(kUnknownClass, &RefusingFactory);
    EXPECT_EQ(unknown.previous(), nullptr);
    EXPECT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), E_UNEXPECTED);
    CComPtr<IUnknown> other;
    EXPECT_EQ(other.CoCreateInstance(kUnknownClass), E_UNEXPECTED);
  }
  EXPECT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
  CComPtr<IUnknown> other;
  EXPECT_EQ(other.CoCreateInstance(kUnknownClass), REGDB_E_CLASSNOTREG);
}

TEST_F(ComCreate, ErrorCodesHaveTheirValues) {
  // HRESULT_FROM_WIN32 sets the failure bit and facility 7 over the Win32 code: 55 is 0x37, giving
  // 0x80070037, while 0 stays S_OK.
  EXPECT_EQ(static_cast<uint32_t>(E_POINTER), 0x80004003u);
  EXPECT_EQ(static_cast<uint32_t>(E_OUTOFMEMORY), 0x8007000Eu);
  EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(55)), 0x80070037u);
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  const HRESULT own[] = {VFW_E_NOT_CONNECTED, VFW_E_ALREADY_CONNECTED, VFW_E_NO_ACCEPTABLE_TYPES,
                         VFW_E_NOT_COMMITTED, VFW_E_NOT_STOPPED,       VFW_E_WRONG_STATE,
                         VFW_E_NOT_FOUND,     VFW_E_INVALIDMEDIATYPE,  VFW_E_BADALIGN,
                         VFW_E_ALREADY_COMMITTED, VFW_E_BUFFERS_OUTSTANDING, VFW_E_SIZENOTSET};
  for (size_t i = 0; i < std::size(own); ++i) {
    // Each code must be a failure in the interface facility (0x8004xxxx) and differ from every
    // code before it.
    EXPECT_EQ(static_cast<uint32_t>(own[i]) & 0xFFFF0000u, 0x80040000u);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(own[i], own[j]);
  }
}

}  // namespace
