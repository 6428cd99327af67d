// The capture path against plain clients of the simulated camera, in one run:
// a client that only dequeues and requeues its own memfd buffers (the baseline),
// the same client copying each frame once, and the graph (capture source into a
// counting null renderer whose allocator lends registered memory). At 30 and 240
// fps, a YV12 camera (zero copy) and an NV12 one (converted into YV12), 5 s each: delivered rate against the source rate, bytes copied per frame,
// capture-to-receive latency (median, p99), CPU time per frame and its ratios.
// The camera runs in a child process, so the CPU time is the client's alone.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera_child.h"
#include "media/camera_protocol.h"
#include "com/ptr.h"
#include "media/capture_source.h"
#include "media/shared_allocator.h"
#include "objbase.h"
#include "plain_camera_client.h"
#include "streams.h"

namespace {

using namespace bench_media;
using Result = CaptureResult;
namespace fs = std::filesystem;
constexpr int kSeconds = 5;
constexpr uint32_t kWidth = 640, kHeight = 480;

// An input pin that answers every allocator request with one CSharedMemAllocator, made on the
// first request under the pin's lock and kept in m_pAllocator with its own reference.
class CNullRendererPin : public CRendererInputPin {
 public:
  CNullRendererPin(CBaseRenderer* r, HRESULT* phr) : CRendererInputPin(r, phr, L"In") {}
  HRESULT GetAllocator(IMemAllocator** out) override {
    if (!out) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_pAllocator) {
      HRESULT hr = S_OK;
      m_pAllocator = new media_testing::CSharedMemAllocator(L"", nullptr, &hr);
      m_pAllocator->AddRef();
    }
    *out = m_pAllocator;
    // A second reference for the caller, who releases it as with any COM out-pointer.
    m_pAllocator->AddRef();
    return S_OK;
  }
};

// A renderer that accepts any media type and draws nothing; its Receive replaces the base class's,
// so samples are only timed.
class CNullRenderer : public CBaseVideoRenderer {
 public:
  CNullRenderer() : CBaseVideoRenderer(GUID_NULL, L"Null renderer", nullptr, nullptr) {
    HRESULT hr = S_OK;
    // The custom pin is set up in the constructor, so the graph connects to it and uses its
    // allocator.
    m_pInputPin = new CNullRendererPin(this, &hr);
  }
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
  HRESULT Receive(IMediaSample* sample) override {
    REFERENCE_TIME start = 0, end = 0;
    sample->GetTime(&start, &end);
    std::lock_guard lock(mutex);
    // REFERENCE_TIME counts 100 ns units, so start / 10 is microseconds, taken as a capture time
    // on now_us's clock; the lock guards the vector while samples arrive.
    latencies.push_back(static_cast<double>(now_us() - static_cast<uint64_t>(start / 10)) / 1000.0);
    return S_OK;
  }
  std::mutex mutex;
  std::vector<double> latencies;
};

// Returns the filter's first enumerated pin, or an empty pointer when it has none.
CComPtr<IPin> first_pin(IBaseFilter* f) {
  CComPtr<IEnumPins> e;
  f->EnumPins(&e);
  IPin* p = nullptr;
  CComPtr<IPin> pin;
  if (e->Next(1, &p, nullptr) == S_OK) pin.Attach(p);
  return pin;
}

Result graph_client(const wchar_t* device) {
  CComPtr<IGraphBuilder> graph;
  graph.CoCreateInstance(CLSID_FilterGraph);
  CComPtr<IMediaControl> control;
  graph.QueryInterface(&control);
  CComPtr<IBaseFilter> source;
  source.CoCreateInstance(CLSID_VideoCaptureSource);
  auto* renderer_raw = new CNullRenderer;
  // renderer_raw stays usable for reading latencies after the run; the CComPtr holds the
  // graph-side reference.
  CComPtr<IBaseFilter> renderer(static_cast<IBaseFilter*>(renderer_raw));
  graph->AddFilter(renderer, L"Renderer");
  graph->AddFilter(source, L"Source");
  CComPtr<IFileSourceFilter> file;
  source.QueryInterface(&file);
  // ConnectDirect joins the two pins with nothing between them, so frames reach the renderer
  // through the shared allocator; either failure ends the program.
  if (FAILED(file->Load(device, nullptr)) || FAILED(graph->ConnectDirect(first_pin(source), first_pin(renderer), nullptr))) {
    std::fprintf(stderr, "bench_capture: cannot build the graph\n");
    std::exit(1);
  }
  // CPU and wall time are read around Run, the kSeconds sleep and Stop, covering the whole
  // streaming span.
  const double cpu0 = cpu_seconds();
  const uint64_t start = now_us();
  control->Run();
  sleep(kSeconds);
  control->Stop();
  const double cpu = cpu_seconds() - cpu0;
  const double seconds = static_cast<double>(now_us() - start) / 1e6;
  CComPtr<ICaptureStats> stats_if;
  source.QueryInterface(&stats_if);
  CaptureStats stats{};
  // Frame and copy counts come from the capture source's own statistics.
  stats_if->GetCaptureStats(&stats);
  Result r;
  finish(r, renderer_raw->latencies, stats.frames_delivered, cpu, seconds);
  // Bytes copied per delivered frame, 0 when none was delivered.
  r.copied_per_frame = stats.frames_delivered ? static_cast<double>(stats.bytes_copied) / static_cast<double>(stats.frames_delivered) : 0;
  graph->RemoveFilter(renderer);
  graph->RemoveFilter(source);
  return r;
}

// The fraction of source divides by the nominal rate asked for, not a measured one.
void print(const char* name, const Result& r, uint32_t fps) {
  std::printf("  %-14s %7.2f fps (%.3f of source)  copied/frame %9.0f B  latency median %6.3f ms  p99 %6.3f ms  cpu/frame %7.1f us\n",
              name, r.fps, r.fps / fps, r.copied_per_frame, r.median_ms, r.p99_ms, r.cpu_us_per_frame);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/bench-capture-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  fs::create_directories(root / "dev");
  setenv("TERMINAL_ROOT", root.c_str(), 1);
  // Unset fields keep the sim::CameraConfig defaults; only the two fast cameras get 240 fps and
  // only the two NV12 ones a different fourcc.
  sim::CameraConfig slow, fast, slow_nv12, fast_nv12;
  fast.fps = fast_nv12.fps = 240;
  slow_nv12.fourcc = fast_nv12.fourcc = camproto::kFourccNV12;
  // Created before CoInitializeEx so the fork happens before this process starts threads of its
  // own, as CameraChild needs.
  auto cameras = std::make_unique<CameraChild>(std::vector<ChildCamera>{
      {(root / "dev" / "CAM1").string(), slow, {}},
      {(root / "dev" / "CAM2").string(), fast, {}},
      {(root / "dev" / "CAM3").string(), slow_nv12, {}},
      {(root / "dev" / "CAM4").string(), fast_nv12, {}}});
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  struct Rate {
    uint32_t fps;
    const char* format;
    const char* socket;
    const wchar_t* device;
  };
  // An NV12 camera's graph converts each frame into YV12: its figures beside the
  // YV12 camera's of the same rate.
  for (const Rate& rate : {Rate{30, "YV12", "CAM1", L"CAM1:"}, Rate{30, "NV12", "CAM3", L"CAM3:"},
                           Rate{240, "YV12", "CAM2", L"CAM2:"}, Rate{240, "NV12", "CAM4", L"CAM4:"}}) {
    // YV12 runs are judged against zero copies; NV12 runs report the conversion's bytes instead.
    const bool yv12 = std::strcmp(rate.format, "YV12") == 0;
    const std::string path = (root / "dev" / rate.socket).string();
    // The three clients run one after another on the same camera for kSeconds each, so their
    // figures share a source.
    const Result plain = plain_client(path, false, kSeconds);
    const Result copy = plain_client(path, true, kSeconds);
    const Result graph = graph_client(rate.device);
    std::printf("%u fps, %ux%u %s, %d s each\n", rate.fps, kWidth, kHeight, rate.format, kSeconds);
    print("plain client", plain, rate.fps);
    print("memcpy client", copy, rate.fps);
    print("graph", graph, rate.fps);
    if (yv12) {
      // graph.fps / rate.fps compares against the nominal rate, 30 or 240.
      std::printf("  graph delivered/source %.3f (goal >= 0.99); bytes copied per frame %.0f (goal 0)\n",
                  graph.fps / rate.fps, graph.copied_per_frame);
      std::printf("  cpu/frame graph/plain %.2f (goal <= 1.5); graph/memcpy %.2f (goal < 1)\n",
                  graph.cpu_us_per_frame / plain.cpu_us_per_frame, graph.cpu_us_per_frame / copy.cpu_us_per_frame);
    } else {
      std::printf("  graph delivered/source %.3f (goal >= 0.99); converted into YV12, %.0f bytes per frame\n",
                  graph.fps / rate.fps, graph.copied_per_frame);
      std::printf("  cpu/frame graph/plain %.2f; graph/memcpy %.2f\n", graph.cpu_us_per_frame / plain.cpu_us_per_frame,
                  graph.cpu_us_per_frame / copy.cpu_us_per_frame);
    }
  }
  CoUninitialize();
  // COM is uninitialised first; resetting the pointer then terminates and reaps the camera
  // process.
  cameras.reset();
  fs::remove_all(root);
  return 0;
}
