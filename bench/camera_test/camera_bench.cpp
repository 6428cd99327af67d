// The capture device in one run, headless: first the plain client of the
// simulated camera (the baseline), then a CamDevice on the same camera at 30 fps
// under a Qt event loop with a shown window, so that the overlay plane converts
// the picture for the display as in the program. A probe slot is connected to the
// frame-event thread's frameUpdate as the device connects bufferUpdated; for each
// call it reads the frame counter from that back buffer and looks up the camera's
// capture time of that frame. Prints frames reaching the slot per second against
// the source rate, capture-to-slot latency (median, p99) against one frame
// period, and CPU time per frame of the whole process against the baseline's.
// The camera runs in a child process, so neither figure carries its CPU time.
// Then where the device's CPU goes: each thread's time on a CPU per frame.
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "CamBufferThread.h"
#include "CamDevice.h"
#include "OverlayPresenter.h"
#include "camera_child.h"
#include "camera_picture.h"
#include "kernel/paths.h"
#include "media/ddraw_display.h"
#include "objbase.h"
#include "plain_camera_client.h"

namespace {

namespace fs = std::filesystem;
using namespace bench_media;

constexpr int kSeconds = 10;
constexpr uint32_t kFps = 30;
constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr size_t kSlots = 4096;

// Capture times by frame counter, written by the camera's process.
struct CaptureTimes {
  std::atomic<uint32_t> counter[kSlots];
  std::atomic<uint64_t> capture_us[kSlots];
  std::atomic<uint64_t> frames;
};
CaptureTimes* g_times = nullptr;

class Probe : public QObject {
  Q_OBJECT

 public:
  std::vector<double> latencies_ms;
  uint64_t calls = 0;
  uint64_t unread = 0;  // no counter in the buffer, or no capture time for it

 public slots:
  void bufferUpdated(int index) {
    const uint64_t now = now_us();
    ++calls;
    const void* buffer = index >= 0 && index < MAX_OVERLAY_BUFFERS ? g_bufferTable[index].address : nullptr;
    const auto counter =
        buffer ? sim::camera_picture::read_counter(static_cast<const uint8_t*>(buffer), kWidth, kHeight, 0x32315659)
               : std::nullopt;
    const size_t slot = counter ? *counter % kSlots : 0;
    if (!counter || g_times->counter[slot].load() != *counter) {
      ++unread;
      return;
    }
    latencies_ms.push_back(static_cast<double>(now - g_times->capture_us[slot].load()) / 1000.0);
  }
};

// Each thread's time on a CPU so far (nanoseconds, from schedstat) and its name.
struct ThreadTime {
  std::string name;
  uint64_t ns = 0;
};
std::map<pid_t, ThreadTime> thread_times() {
  std::map<pid_t, ThreadTime> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/task", ec)) {
    ThreadTime t;
    std::ifstream comm(entry.path() / "comm"), sched(entry.path() / "schedstat");
    std::getline(comm, t.name);
    sched >> t.ns;
    out[static_cast<pid_t>(std::stol(entry.path().filename().string()))] = t;
  }
  return out;
}

// CPU per frame by thread while the device ran: the main (Qt) thread, named
// threads by name, the unnamed others together.
struct ThreadShare {
  std::string name;
  int threads = 0;
  double us_per_frame = 0;
};
std::vector<ThreadShare> thread_shares(const std::map<pid_t, ThreadTime>& before,
                                       const std::map<pid_t, ThreadTime>& after, uint64_t frames) {
  std::map<std::string, ThreadShare> by_name;
  const std::string process = after.count(getpid()) ? after.at(getpid()).name : "";
  for (const auto& [tid, t] : after) {
    const auto was = before.find(tid);
    const uint64_t ns = t.ns - (was != before.end() ? was->second.ns : 0);
    const std::string name = tid == getpid() ? "main (Qt)" : t.name == process ? "unnamed" : t.name;
    ThreadShare& share = by_name[name];
    share.name = name;
    ++share.threads;
    share.us_per_frame += frames ? static_cast<double>(ns) / 1000.0 / static_cast<double>(frames) : 0;
  }
  std::vector<ThreadShare> out;
  for (const auto& [name, share] : by_name) out.push_back(share);
  return out;
}

struct DeviceRun {
  double seconds = 0;
  uint64_t source_frames = 0;
  CaptureResult result;
  uint64_t calls = 0, unread = 0, conversions = 0;
  std::vector<ThreadShare> threads;
};

DeviceRun device_run(int argc, char** argv) {
  QApplication app(argc, argv);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  QWidget window;
  window.resize(ddraw::kScreenWidth, ddraw::kScreenHeight);
  window.show();
  Probe probe;
  auto* device = new CamDevice(&window);
  auto* thread = device->findChild<CamBufferThread*>();
  if (!thread) std::exit(1);
  QObject::connect(thread, SIGNAL(frameUpdate(int)), &probe, SLOT(bufferUpdated(int)));

  DeviceRun run;
  const uint64_t frames0 = g_times->frames.load();
  const uint64_t conversions0 = ddraw::frame_stats().conversions;
  const double cpu0 = cpu_seconds();
  const auto threads0 = thread_times();
  const uint64_t start = now_us();
  device->play();
  QTimer::singleShot(kSeconds * 1000, Qt::PreciseTimer, &app, [] { QCoreApplication::quit(); });
  app.exec();
  const auto threads1 = thread_times();
  const uint64_t frames1 = g_times->frames.load();
  device->stop();
  const double cpu = cpu_seconds() - cpu0;
  run.seconds = static_cast<double>(now_us() - start) / 1e6;
  run.source_frames = g_times->frames.load() - frames0;
  run.conversions = ddraw::frame_stats().conversions - conversions0;
  delete device;
  finish(run.result, probe.latencies_ms, probe.calls, cpu, run.seconds);
  // CPU per frame the camera sent: every one of them went through the program.
  run.result.cpu_us_per_frame = run.source_frames ? cpu * 1e6 / static_cast<double>(run.source_frames) : 0;
  run.threads = thread_shares(threads0, threads1, frames1 - frames0);
  run.calls = probe.calls;
  run.unread = probe.unread;
  CoUninitialize();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/bench-camera-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  fs::create_directories(root / "dev");
  fs::create_directories(root / "run");
  setenv("TERMINAL_ROOT", root.c_str(), 1);
  kernel::reset_terminal_root();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);

  void* shared = mmap(nullptr, sizeof(CaptureTimes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 1;
  g_times = new (shared) CaptureTimes{};
  sim::CameraConfig config;
  config.fps = kFps;
  auto camera = std::make_unique<CameraChild>(std::vector<ChildCamera>{
      {(root / "dev" / "CAM1").string(), config, [](uint32_t stream, uint32_t sequence, uint64_t capture_us) {
         const uint32_t counter = sim::camera_picture::counter_value(stream, sequence);
         const size_t slot = counter % kSlots;
         g_times->capture_us[slot] = capture_us;
         g_times->counter[slot] = counter;
         ++g_times->frames;
       }}});

  const uint64_t baseline_frames0 = g_times->frames.load();
  const uint64_t baseline_start = now_us();
  const CaptureResult plain = plain_client((root / "dev" / "CAM1").string(), false, kSeconds);
  const double baseline_source_fps =
      static_cast<double>(g_times->frames.load() - baseline_frames0) / (static_cast<double>(now_us() - baseline_start) / 1e6);
  const DeviceRun device = device_run(argc, argv);
  const double source_fps = static_cast<double>(device.source_frames) / device.seconds;
  const double period_ms = 1000.0 / kFps;

  std::printf("%u fps, %ux%u YV12, %d s each\n", kFps, kWidth, kHeight, kSeconds);
  std::printf("  plain client  %7.2f fps (source %.2f)  latency median %6.3f ms  p99 %6.3f ms  cpu/frame %7.1f us\n",
              plain.fps, baseline_source_fps, plain.median_ms, plain.p99_ms, plain.cpu_us_per_frame);
  std::printf("  CamDevice     %7.2f fps at the slot (source %.2f)  latency median %6.3f ms  p99 %6.3f ms  cpu/frame %7.1f us\n",
              device.result.fps, source_fps, device.result.median_ms, device.result.p99_ms,
              device.result.cpu_us_per_frame);
  std::printf("  run %.2f s; slot calls %llu, of which without a readable frame %llu; display conversions %llu\n",
              device.seconds, static_cast<unsigned long long>(device.calls), static_cast<unsigned long long>(device.unread),
              static_cast<unsigned long long>(device.conversions));
  std::printf("  at the slot/source %.3f (goal >= 0.95)\n", source_fps > 0 ? device.result.fps / source_fps : 0);
  std::printf("  latency p99/frame period %.3f (goal < 1); median CamDevice/plain %.2f; p99 CamDevice/plain %.2f\n",
              device.result.p99_ms / period_ms, plain.median_ms > 0 ? device.result.median_ms / plain.median_ms : 0,
              plain.p99_ms > 0 ? device.result.p99_ms / plain.p99_ms : 0);
  std::printf("  cpu/frame CamDevice/plain %.2f (goal <= 12)\n",
              plain.cpu_us_per_frame > 0 ? device.result.cpu_us_per_frame / plain.cpu_us_per_frame : 0);
  std::printf("  CamDevice cpu/frame by thread:");
  for (const ThreadShare& t : device.threads)
    std::printf("  %s%s %.1f us", t.name.c_str(), t.threads > 1 ? (" x" + std::to_string(t.threads)).c_str() : "",
                t.us_per_frame);
  std::printf("\n");

  camera.reset();
  munmap(shared, sizeof(CaptureTimes));
  fs::remove_all(root);
  return 0;
}

#include "camera_bench.moc"
