// The capture path against plain clients of the simulated camera, in one run:
// a client that only dequeues and requeues its own memfd buffers (the baseline),
// the same client copying each frame once, and the graph (capture source into a
// counting null renderer whose allocator lends registered memory). At 30 and 240
// fps, 5 s each: delivered rate against the source rate, bytes copied per frame,
// capture-to-receive latency (median, p99), CPU time per frame and its ratios.
// The camera runs in a child process, so the CPU time is the client's alone.
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera_server.h"
#include "com/ptr.h"
#include "media/camera_protocol.h"
#include "media/capture_source.h"
#include "media/shared_allocator.h"
#include "objbase.h"
#include "streams.h"

namespace {

namespace fs = std::filesystem;
constexpr int kSeconds = 5;
constexpr uint32_t kWidth = 640, kHeight = 480;

uint64_t now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

double cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
  double fps = 0;
  double copied_per_frame = 0;
  double median_ms = 0, p99_ms = 0;
  double cpu_us_per_frame = 0;
};

void finish(Result& r, std::vector<double> latencies, uint64_t frames, double cpu, double seconds) {
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    r.median_ms = latencies[latencies.size() / 2];
    r.p99_ms = latencies[static_cast<size_t>(0.99 * static_cast<double>(latencies.size() - 1))];
  }
  r.fps = static_cast<double>(frames) / seconds;
  r.cpu_us_per_frame = frames ? cpu * 1e6 / static_cast<double>(frames) : 0;
}

Result plain_client(const std::string& path, bool copy) {
  const int fd = camproto::connect_camera(path);
  if (fd < 0) std::exit(1);
  auto call = [&](const std::vector<uint32_t>& words, int with = -1) {
    camproto::send_message(fd, words, with);
    camproto::Message m;
    do camproto::receive_message(fd, m);
    while (!m.words.empty() && m.words[0] == camproto::kFrame);
    return m;
  };
  camproto::Message m = call({camproto::kSetFormat, kWidth, kHeight, camproto::kFourccYV12});
  uint32_t status = 0;
  camproto::Format f;
  camproto::parse_format_reply(m, camproto::kSetFormat, status, f);
  const size_t stride = (f.sizeimage + 4095) / 4096 * 4096;
  const int mem = memfd_create("bench", MFD_CLOEXEC);
  if (ftruncate(mem, static_cast<off_t>(stride * f.buffers)) != 0) std::exit(1);
  auto* base = static_cast<uint8_t*>(mmap(nullptr, stride * f.buffers, PROT_READ | PROT_WRITE, MAP_SHARED, mem, 0));
  std::vector<uint8_t> second(f.sizeimage);
  for (uint32_t i = 0; i < f.buffers; ++i)
    call({camproto::kQueue, i, static_cast<uint32_t>(i * stride), f.sizeimage}, mem);
  call({camproto::kStreamOn});
  std::vector<double> latencies;
  uint64_t frames = 0, copied = 0;
  const double cpu0 = cpu_seconds();
  const uint64_t start = now_us(), end = start + kSeconds * 1000000ull;
  while (now_us() < end) {
    camproto::Message frame_message;
    if (camproto::receive_message(fd, frame_message) != camproto::Received::message) break;
    camproto::Frame frame;
    if (!camproto::parse_frame(frame_message, frame)) continue;
    if (copy) {
      std::memcpy(second.data(), base + frame.index * stride, f.sizeimage);
      copied += f.sizeimage;
    }
    latencies.push_back(static_cast<double>(now_us() - frame.capture_us) / 1000.0);
    ++frames;
    camproto::send_message(fd, {camproto::kQueue, frame.index, static_cast<uint32_t>(frame.index * stride), f.sizeimage});
  }
  const double cpu = cpu_seconds() - cpu0;
  const double seconds = static_cast<double>(now_us() - start) / 1e6;
  call({camproto::kStreamOff});
  call({camproto::kRelease});
  close(fd);
  munmap(base, stride * f.buffers);
  close(mem);
  Result r;
  finish(r, latencies, frames, cpu, seconds);
  r.copied_per_frame = frames ? static_cast<double>(copied) / static_cast<double>(frames) : 0;
  return r;
}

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
    m_pAllocator->AddRef();
    return S_OK;
  }
};

class CNullRenderer : public CBaseVideoRenderer {
 public:
  CNullRenderer() : CBaseVideoRenderer(GUID_NULL, L"Null renderer", nullptr, nullptr) {
    HRESULT hr = S_OK;
    m_pInputPin = new CNullRendererPin(this, &hr);
  }
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
  HRESULT Receive(IMediaSample* sample) override {
    REFERENCE_TIME start = 0, end = 0;
    sample->GetTime(&start, &end);
    std::lock_guard lock(mutex);
    latencies.push_back(static_cast<double>(now_us() - static_cast<uint64_t>(start / 10)) / 1000.0);
    return S_OK;
  }
  std::mutex mutex;
  std::vector<double> latencies;
};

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
  CComPtr<IBaseFilter> renderer(static_cast<IBaseFilter*>(renderer_raw));
  graph->AddFilter(renderer, L"Renderer");
  graph->AddFilter(source, L"Source");
  CComPtr<IFileSourceFilter> file;
  source.QueryInterface(&file);
  if (FAILED(file->Load(device, nullptr)) || FAILED(graph->ConnectDirect(first_pin(source), first_pin(renderer), nullptr))) {
    std::fprintf(stderr, "bench_capture: cannot build the graph\n");
    std::exit(1);
  }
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
  stats_if->GetCaptureStats(&stats);
  Result r;
  finish(r, renderer_raw->latencies, stats.frames_delivered, cpu, seconds);
  r.copied_per_frame = stats.frames_delivered ? static_cast<double>(stats.bytes_copied) / static_cast<double>(stats.frames_delivered) : 0;
  graph->RemoveFilter(renderer);
  graph->RemoveFilter(source);
  return r;
}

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
  int ready[2];
  if (pipe(ready) != 0) return 1;
  const pid_t child = fork();
  if (child == 0) {
    sim::CameraConfig slow, fast;
    fast.fps = 240;
    sim::CameraServer cam1((root / "dev" / "CAM1").string(), slow);
    sim::CameraServer cam2((root / "dev" / "CAM2").string(), fast);
    const char byte = 1;
    (void)!write(ready[1], &byte, 1);
    pause();
    _exit(0);
  }
  char byte;
  if (read(ready[0], &byte, 1) != 1) return 1;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  struct Rate {
    uint32_t fps;
    const char* socket;
    const wchar_t* device;
  };
  for (const Rate& rate : {Rate{30, "CAM1", L"CAM1:"}, Rate{240, "CAM2", L"CAM2:"}}) {
    const std::string path = (root / "dev" / rate.socket).string();
    const Result plain = plain_client(path, false);
    const Result copy = plain_client(path, true);
    const Result graph = graph_client(rate.device);
    std::printf("%u fps, %ux%u YV12, %d s each\n", rate.fps, kWidth, kHeight, kSeconds);
    print("plain client", plain, rate.fps);
    print("memcpy client", copy, rate.fps);
    print("graph", graph, rate.fps);
    std::printf("  graph delivered/source %.3f (goal >= 0.99); bytes copied per frame %.0f (goal 0)\n",
                graph.fps / rate.fps, graph.copied_per_frame);
    std::printf("  cpu/frame graph/plain %.2f (goal <= 1.5); graph/memcpy %.2f (goal < 1)\n",
                graph.cpu_us_per_frame / plain.cpu_us_per_frame, graph.cpu_us_per_frame / copy.cpu_us_per_frame);
  }
  CoUninitialize();
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  fs::remove_all(root);
  return 0;
}
