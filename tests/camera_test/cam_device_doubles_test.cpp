// The capture device with doubles in the class table: a graph manager that
// records its calls and can fail one, over the real one, and a capture source
// that records what it is asked to load. Its graph, its failure texts, its
// teardown in order and its meta-object.
#include <QCoreApplication>
#include <QMetaMethod>
#include <QPointer>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CamBufferThread.h"
#include "CamDevice.h"
#include "camera_server.h"
#include "com/classes.h"
#include "com/live_objects.h"
#include "debug_capture.h"
#include "media/test_source.h"
#include "media_ids.h"
#include "qt_pump.h"
#include "streams.h"
#include "support/overlay_fixture.h"

namespace {

// The frame size shared by the source double's type, its buffers and the renderer's size line.
constexpr LONG kWidth = 640, kHeight = 480;

// What the doubles saw, in order; the buffer thread adds to it from its own thread.
class CallLog {
 public:
  // Locked because the buffer thread's signals log from that thread while the test thread logs
  // graph calls.
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    // Returns the lines so far and empties the log, so each check sees only the calls since the
    // last take().
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};
CallLog g_log;

std::string narrow(const WCHAR* text) {
  std::string out;
  // Keeps the low byte of each character, which is enough for the ASCII filter and pin names. A
  // null pointer gives an empty string.
  for (; text && *text; ++text) out += static_cast<char>(*text);
  return out;
}

// A failing call does not reach the real graph: it sets the last error and returns.
struct GraphScript {
  // The factory that was registered before the override, used to build the real graph the recorder
  // forwards to.
  com::ClassFactory real = nullptr;
  HRESULT connect = S_OK;
  DWORD connect_error = 0;
  HRESULT disconnect = S_OK;
  DWORD disconnect_error = 0;
};
GraphScript g_graph;

class RecordingGraph final : public CUnknown, public IGraphBuilder, public IMediaControl, public IMediaEventEx {
 public:
  RecordingGraph(LPCTSTR, LPUNKNOWN outer, HRESULT* phr) : CUnknown(L"Recording graph", outer, phr) {
    // The real graph is created without an outer object, and the control and event interfaces come
    // from it. The first failure is passed out through phr.
    HRESULT hr = g_graph.real(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph_));
    if (SUCCEEDED(hr)) hr = graph_.QueryInterface(&control_);
    if (SUCCEEDED(hr)) hr = graph_.QueryInterface(&events_);
    if (FAILED(hr) && phr) *phr = hr;
  }
  // Logged so tests can see where, in the teardown order, the last reference to the graph goes.
  ~RecordingGraph() override { g_log.add("graph destroyed"); }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // Exposes the recorder's own interfaces, so the device's queries land on it and not on the
    // real graph.
    return QueryInterfaces<CUnknown, IGraphBuilder, IFilterGraph, IMediaControl, IMediaEventEx, IMediaEvent>(
        this, riid, ppv);
  }

  HRESULT AddFilter(IBaseFilter* f, LPCWSTR name) override {
    g_log.add("AddFilter " + narrow(name));
    // Keyed by raw pointer without a reference, only to turn pins into names in the log.
    names_[f] = narrow(name);
    return graph_->AddFilter(f, name);
  }
  HRESULT RemoveFilter(IBaseFilter* f) override {
    // An unknown filter logs an empty name, since operator[] inserts one.
    g_log.add("RemoveFilter " + names_[f]);
    return graph_->RemoveFilter(f);
  }
  HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt) override {
    g_log.add("ConnectDirect " + pinName(out) + " -> " + pinName(in) + (pmt ? " with a type" : ""));
    // The failure is logged like any call but never forwarded, so the real graph stays
    // unconnected.
    if (FAILED(g_graph.connect)) {
      SetLastError(g_graph.connect_error);
      return g_graph.connect;
    }
    return graph_->ConnectDirect(out, in, pmt);
  }
  HRESULT Disconnect(IPin* pin) override {
    g_log.add("Disconnect " + pinName(pin));
    if (FAILED(g_graph.disconnect)) {
      SetLastError(g_graph.disconnect_error);
      return g_graph.disconnect;
    }
    return graph_->Disconnect(pin);
  }
  HRESULT EnumFilters(IEnumFilters** e) override { return graph_->EnumFilters(e); }
  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** f) override { return graph_->FindFilterByName(name, f); }
  HRESULT Reconnect(IPin* pin) override { return graph_->Reconnect(pin); }
  HRESULT SetDefaultSyncSource() override { return graph_->SetDefaultSyncSource(); }
  HRESULT Connect(IPin* out, IPin* in) override { return graph_->Connect(out, in); }
  HRESULT Render(IPin* out) override { return graph_->Render(out); }
  HRESULT RenderFile(LPCWSTR file, LPCWSTR list) override { return graph_->RenderFile(file, list); }

  // The real call runs first, as an argument, and the name is logged after it.
  HRESULT Run() override { return logged("Run", control_->Run()); }
  HRESULT Pause() override { return logged("Pause", control_->Pause()); }
  HRESULT Stop() override {
    // Logged before forwarding, unlike Run and Pause.
    g_log.add("Stop");
    return control_->Stop();
  }
  HRESULT GetState(LONG ms, OAFilterState* state) override { return control_->GetState(ms, state); }
  HRESULT StopWhenReady() override { return control_->StopWhenReady(); }

  HRESULT GetEventHandle(OAEVENT* h) override { return events_->GetEventHandle(h); }
  HRESULT GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG ms) override {
    return events_->GetEvent(code, p1, p2, ms);
  }
  HRESULT WaitForCompletion(LONG ms, LONG* code) override { return events_->WaitForCompletion(ms, code); }
  HRESULT CancelDefaultHandling(LONG code) override { return events_->CancelDefaultHandling(code); }
  HRESULT RestoreDefaultHandling(LONG code) override { return events_->RestoreDefaultHandling(code); }
  HRESULT FreeEventParams(LONG code, LONG_PTR p1, LONG_PTR p2) override {
    return events_->FreeEventParams(code, p1, p2);
  }
  HRESULT SetNotifyWindow(OAHWND hwnd, LONG msg, LONG_PTR data) override {
    return events_->SetNotifyWindow(hwnd, msg, data);
  }
  HRESULT SetNotifyFlags(LONG flags) override { return events_->SetNotifyFlags(flags); }
  HRESULT GetNotifyFlags(LONG* flags) override { return events_->GetNotifyFlags(flags); }

 private:
  HRESULT logged(const char* what, HRESULT hr) {
    g_log.add(what);
    return hr;
  }
  // "filter name/pin name"
  std::string pinName(IPin* pin) {
    PIN_INFO info{};
    // A null pin or a failed query gives "?" instead of a name.
    if (!pin || FAILED(pin->QueryPinInfo(&info))) return "?";
    std::string name = names_[info.pFilter] + "/" + narrow(info.achName);
    // QueryPinInfo adds a reference to the filter, which is released here.
    if (info.pFilter) info.pFilter->Release();
    return name;
  }

  CComPtr<IGraphBuilder> graph_;
  CComPtr<IMediaControl> control_;
  CComPtr<IMediaEventEx> events_;
  std::map<IBaseFilter*, std::string> names_;
};

// How the capture source double behaves, and what it was given.
struct SourceScript {
  HRESULT create = S_OK;
  bool file_source = true;
  bool output_pin = true;
  HRESULT load = S_OK;
  int loads = 0;
  std::wstring file;
  AM_MEDIA_TYPE type{};
  // Copied at Load time, so the check does not depend on the caller's buffer outliving the call.
  std::vector<BYTE> format;  // the format block as it came
  std::wstring joined_as;
};
SourceScript g_source;

CMediaType yv12Type() { return media_testing::video_info2_type(MEDIASUBTYPE_YV12, kWidth, kHeight); }

class SourcePin final : public CBaseOutputPin {
 public:
  SourcePin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
      : CBaseOutputPin(L"Source double pin", filter, lock, phr, L"Capture") {}
  // Only the exact YV12 type of the test size is accepted.
  HRESULT CheckMediaType(const CMediaType* pmt) override { return *pmt == yv12Type() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT GetMediaType(int position, CMediaType* pmt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *pmt = yv12Type();
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
    // Asks for three buffers of 640 × 480 × 3/2 = 460800 bytes, the size of one YV12 frame.
    ALLOCATOR_PROPERTIES request{3, kWidth * kHeight * 3 / 2, 1, 0}, actual{};
    return allocator->SetProperties(&request, &actual);
  }
};

class SourceDouble final : public CBaseFilter, public IFileSourceFilter {
 public:
  SourceDouble(LPCTSTR, LPUNKNOWN outer, HRESULT* phr)
      : CBaseFilter(L"Source double", outer, &lock_, CLSID_VideoCaptureSource, phr) {
    // With output_pin false the filter has no pins, so the device has nothing to connect.
    if (g_source.output_pin) pin_ = std::make_unique<SourcePin>(this, &lock_, phr);
  }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // IFileSourceFilter is hidden when file_source is false, so the device cannot load a file.
    if (riid == IID_IFileSourceFilter && g_source.file_source)
      return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }

  int GetPinCount() override { return pin_ ? 1 : 0; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }

  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
    // Records the name only on joining; leaving calls this with a null graph and keeps the name.
    if (graph) g_source.joined_as = name ? name : L"";
    return CBaseFilter::JoinFilterGraph(graph, name);
  }

  HRESULT Load(LPCOLESTR file, const AM_MEDIA_TYPE* pmt) override {
    // Counted before anything else, so a failing load still shows as one call.
    ++g_source.loads;
    g_source.file = file ? file : L"";
    if (pmt) {
      g_source.type = *pmt;
      // A null format block gives an empty copy.
      g_source.format.assign(pmt->pbFormat, pmt->pbFormat ? pmt->pbFormat + pmt->cbFormat : pmt->pbFormat);
    }
    return g_source.load;
  }
  HRESULT GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

 private:
  CCritSec lock_;
  std::unique_ptr<SourcePin> pin_;
};

HRESULT CreateSourceDouble(LPUNKNOWN outer, REFIID iid, void** out) {
  // A scripted failure returns before any object exists, as an unregistered class would.
  if (FAILED(g_source.create)) return g_source.create;
  return CreateComObject<SourceDouble>(outer, iid, out);
}

// The device's own texts, joined; the renderer's size lines are the only others.
std::string deviceTexts(const testing_support::DebugCapture& debug) {
  std::string texts;
  for (const std::string& write : debug.writes()) {
    // Writes that start with the device's prefix are collected. Any other write must be the
    // renderer's size line, or the test fails.
    if (write.rfind("\n VideoCapture: ", 0) == 0)
      texts += write;
    else
      EXPECT_EQ(write, "WIDTH 640,HEIGHT 480,interleved\r\n");
  }
  return texts;
}

using Lines = std::vector<std::string>;

// Teardown as seen through the recorder: stop, disconnect the renderer's input, remove both
// filters, then release the graph.
const Lines kTeardown = {"Stop", "Disconnect Soft Renderer/In", "RemoveFilter Soft Renderer",
                         "RemoveFilter Test Video Capture Source", "graph destroyed"};

class CamDeviceDoublesTest : public camera_test_support::OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    // Clears what earlier tests left in the shared log and scripts before this test's doubles are
    // installed.
    g_log.take();
    g_graph = {};
    g_source = {};
    graphs_ = std::make_unique<com::ClassOverride>(CLSID_FilterGraph, &CreateComObject<RecordingGraph>);
    // Set only after the override exists, since previous() gives the factory it replaced.
    g_graph.real = graphs_->previous();
    ASSERT_NE(g_graph.real, nullptr);
  }
  void TearDown() override {
    // The camera and source override go before the graph override, and all go before the base
    // fixture tears down.
    camera_.reset();
    sources_.reset();
    graphs_.reset();
    OverlayTest::TearDown();
  }
  void useSourceDouble() { sources_ = std::make_unique<com::ClassOverride>(CLSID_VideoCaptureSource, &CreateSourceDouble); }

  std::unique_ptr<com::ClassOverride> graphs_;
  std::unique_ptr<com::ClassOverride> sources_;
  std::unique_ptr<sim::CameraServer> camera_;
};

TEST_F(CamDeviceDoublesTest, BuildsTheGraphAndLoadsCam1WithTheRequestedType) {
  useSourceDouble();
  testing_support::DebugCapture debug;
  auto device = std::make_unique<CamDevice>(nullptr);
  // The renderer is added before the source, and the source's capture pin is connected straight to
  // the renderer's input.
  EXPECT_EQ(g_log.take(), (Lines{"AddFilter Soft Renderer", "AddFilter Test Video Capture Source",
                                 "ConnectDirect Test Video Capture Source/Capture -> Soft Renderer/In"}));
  EXPECT_EQ(g_source.joined_as, L"Test Video Capture Source");
  EXPECT_EQ(g_source.loads, 1);
  EXPECT_EQ(g_source.file, L"CAM1:");

  const AM_MEDIA_TYPE& t = g_source.type;
  EXPECT_TRUE(t.majortype == MEDIATYPE_Video);
  EXPECT_TRUE(t.subtype == MEDIASUBTYPE_YV12);
  EXPECT_EQ(t.bFixedSizeSamples, FALSE);
  EXPECT_EQ(t.bTemporalCompression, FALSE);
  EXPECT_EQ(t.lSampleSize, 0u);
  EXPECT_TRUE(t.formattype == FORMAT_VideoInfo2);
  EXPECT_EQ(t.pUnk, nullptr);
  EXPECT_EQ(t.cbFormat, 112u);
  // The format block must be a whole VIDEOINFOHEADER2 with only the bitmap width and height set.
  ASSERT_EQ(g_source.format.size(), sizeof(VIDEOINFOHEADER2));
  VIDEOINFOHEADER2 expected;
  std::memset(&expected, 0, sizeof expected);
  expected.bmiHeader.biWidth = 640;
  expected.bmiHeader.biHeight = 480;
  EXPECT_EQ(std::memcmp(g_source.format.data(), &expected, sizeof expected), 0)
      << "every field but the width and height is 0";

  // A successful build writes no device text; the renderer's size line is allowed.
  EXPECT_EQ(deviceTexts(debug), "");
  device.reset();
  EXPECT_EQ(g_log.take(), kTeardown);
}

TEST_F(CamDeviceDoublesTest, EachFailureWritesItsTextAndTeardownGoesOn) {
  struct Case {
    const char* what;
    HRESULT load, connect;
    DWORD connect_error;
    HRESULT disconnect;
    DWORD disconnect_error;
    const char* built;    // texts once the device is built
    const char* torn;     // texts the destruction adds
  };
  // A failed load writes its text and the pins are still connected. A failed connect writes the
  // last error, 1167, after its text. A failed disconnect writes nothing until teardown and then
  // its error, 31. Teardown always runs to the end.
  const Case cases[] = {
      {"load fails, the pins are connected anyway", E_FAIL, S_OK, 0, S_OK, 0,
       "\n VideoCapture: pFileSource->Load FAILED", ""},
      {"ConnectDirect fails", S_OK, VFW_E_NO_ACCEPTABLE_TYPES, 1167, S_OK, 0,
       "\n VideoCapture: pFileSource->Load FAILED 1167", ""},
      {"Disconnect fails", S_OK, S_OK, 0, E_FAIL, 31, "", "\n VideoCapture: Disconnect render filter 31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useSourceDouble();
    g_source.load = c.load;
    g_graph.connect = c.connect;
    g_graph.connect_error = c.connect_error;
    g_graph.disconnect = c.disconnect;
    g_graph.disconnect_error = c.disconnect_error;
    g_log.take();
    {
      testing_support::DebugCapture debug;
      auto device = std::make_unique<CamDevice>(nullptr);
      EXPECT_EQ(deviceTexts(debug), c.built);
      EXPECT_EQ(g_log.take(), (Lines{"AddFilter Soft Renderer", "AddFilter Test Video Capture Source",
                                     "ConnectDirect Test Video Capture Source/Capture -> Soft Renderer/In"}));
      device->play();
      device->stop();
      EXPECT_EQ(g_log.take(), (Lines{"Run", "Stop"}));
      device.reset();
      EXPECT_EQ(deviceTexts(debug), std::string(c.built) + c.torn);
      EXPECT_EQ(g_log.take(), kTeardown);
    }
    // Every COM object of the case is gone before the source override is dropped for the next
    // case.
    EXPECT_EQ(com::live_objects(), 0);
    sources_.reset();
  }
}

TEST_F(CamDeviceDoublesTest, APartialGraphIsBuiltSilentlyAndTornDownWithTheRenderer) {
  struct Case {
    const char* what;
    HRESULT create;
    bool file_source, output_pin;
    Lines built;
    int loads;
    Lines torn;
  };
  const Lines withSource = {"AddFilter Soft Renderer", "AddFilter Test Video Capture Source"};
  // When the source cannot be created, only the renderer is added and torn down. Without
  // IFileSourceFilter nothing is loaded. Without a pin the load still happens, but no
  // ConnectDirect is logged.
  const Case cases[] = {
      {"the source cannot be created", REGDB_E_CLASSNOTREG, true, true, {"AddFilter Soft Renderer"}, 0,
       {"Stop", "Disconnect Soft Renderer/In", "RemoveFilter Soft Renderer", "graph destroyed"}},
      {"the source loads no file", S_OK, false, true, withSource, 0, kTeardown},
      {"the source has no output pin", S_OK, true, false, withSource, 1, kTeardown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useSourceDouble();
    g_source = {};
    g_source.create = c.create;
    g_source.file_source = c.file_source;
    g_source.output_pin = c.output_pin;
    g_log.take();
    testing_support::DebugCapture debug;
    auto device = std::make_unique<CamDevice>(nullptr);
    EXPECT_EQ(g_log.take(), c.built);
    EXPECT_EQ(g_source.loads, c.loads);
    device->play();
    device->stop();
    EXPECT_EQ(g_log.take(), (Lines{"Run", "Stop"}));
    device.reset();
    EXPECT_EQ(g_log.take(), c.torn);
    // These partial graphs produce no debug output at all.
    EXPECT_EQ(debug.text(), "");
    EXPECT_EQ(com::live_objects(), 0) << "the renderer and the source are released";
    sources_.reset();
  }
}

TEST_F(CamDeviceDoublesTest, DestroyedWhileRunningStopsTheGraphEndsTheThreadAndReleasesEverything) {
  // Uses the real capture source over a simulated camera at dev/CAM1, not the source double.
  camera_ = std::make_unique<sim::CameraServer>((root_.path() / "dev" / "CAM1").string(), sim::CameraConfig{});
  QObject receiver;
  int updates = 0;
  auto device = std::make_unique<CamDevice>(nullptr);
  QPointer<CamBufferThread> thread = device->findChild<CamBufferThread*>();
  ASSERT_TRUE(thread);
  QObject::connect(thread, &QThread::started, [] { g_log.add("thread started"); });
  // By then only the two graph objects (the recorder and the real one) are left.
  QObject::connect(thread, &QThread::finished,
                   [] { g_log.add("thread finished, live objects " + std::to_string(com::live_objects())); });
  QObject::connect(thread, &QObject::destroyed, [] { g_log.add("thread destroyed"); });
  QObject::connect(thread, &CamBufferThread::frameUpdate, &receiver, [&](int) { ++updates; });
  g_log.take();
  device->play();
  // Two frame updates show that frames are flowing through the buffer thread before the device is
  // destroyed.
  ASSERT_TRUE(testing_support::qt_pump_until([&] { return updates >= 2; }));
  EXPECT_EQ(g_log.take(), (Lines{"Run", "thread started"}));
  device.reset();
  // The graph is stopped and emptied before the buffer thread ends. The thread object is deleted
  // before the last graph reference goes.
  EXPECT_EQ(g_log.take(), (Lines{"Stop", "Disconnect Soft Renderer/In", "RemoveFilter Soft Renderer",
                                 "RemoveFilter Test Video Capture Source", "thread finished, live objects 2",
                                 "thread destroyed", "graph destroyed"}));
  // The QPointer clears itself once the device has deleted its thread.
  EXPECT_FALSE(thread);
  EXPECT_EQ(com::live_objects(), 0) << "graph, filters, allocator, samples and overlay all gone";
  EXPECT_FALSE(camera_->state().streaming);
}

TEST_F(CamDeviceDoublesTest, BufferUpdatedChangesNothingWhateverTheIndex) {
  useSourceDouble();
  testing_support::DebugCapture debug;
  QObject parent;
  auto* device = new CamDevice(&parent);
  device->play();
  // A snapshot of objects, children and buffer count taken while playing, to compare after the
  // calls.
  const long objects = com::live_objects();
  const QObjectList children = device->children();
  const int buffers = g_bufferCount;
  g_log.take();
  for (int index : {INT_MIN, -1, 0, 1, 2, 3, 31, 32, INT_MAX})
    EXPECT_TRUE(QMetaObject::invokeMethod(device, "bufferUpdated", Qt::DirectConnection, Q_ARG(int, index)));
  EXPECT_EQ(g_log.take(), Lines{});
  EXPECT_EQ(deviceTexts(debug), "");
  EXPECT_EQ(com::live_objects(), objects);
  EXPECT_EQ(device->children(), children);
  EXPECT_EQ(device->parent(), &parent);
  EXPECT_EQ(g_bufferCount, buffers);
  EXPECT_TRUE(device->findChild<CamBufferThread*>()->isRunning());
  device->stop();
  delete device;
  // The explicit stop and the destructor's stop each log "Stop".
  EXPECT_EQ(g_log.take(), (Lines{"Stop", "Stop", "Disconnect Soft Renderer/In", "RemoveFilter Soft Renderer",
                                 "RemoveFilter Test Video Capture Source", "graph destroyed"}));
}

TEST(CamDeviceMetaObject, DeclaresItsSlotsAndNoSignals) {
  const QMetaObject& meta = CamDevice::staticMetaObject;
  EXPECT_STREQ(meta.className(), "CamDevice");
  EXPECT_EQ(meta.superClass(), &QObject::staticMetaObject);
  struct Method {
    const char* signature;
    QMetaMethod::Access access;
  };
  const Method methods[] = {
      {"play()", QMetaMethod::Public},
      {"pause()", QMetaMethod::Public},
      {"stop()", QMetaMethod::Public},
      {"bufferUpdated(int)", QMetaMethod::Private},
  };
  // Counts only the methods CamDevice adds over QObject, so any extra slot or signal fails here.
  ASSERT_EQ(meta.methodCount() - meta.methodOffset(), 4);
  for (const Method& m : methods) {
    const int index = meta.indexOfSlot(m.signature);
    ASSERT_GE(index, meta.methodOffset()) << m.signature;
    EXPECT_EQ(meta.method(index).methodType(), QMetaMethod::Slot) << m.signature;
    EXPECT_EQ(meta.method(index).access(), m.access) << m.signature;
  }
}

}  // namespace
