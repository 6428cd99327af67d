// The overlay path in one run: a feeder hands YV12 frames written into the
// allocator's samples to Receive, at 30 fps and as fast as the presenter's 5 ms
// hold allows, with CamBufferThread running and a Qt event loop on the main
// thread. Prints frames presented per second against the feeder's rate, bytes
// copied per frame, flip-to-frameUpdate latency against a bare pulse-to-wake of
// one named event between two threads, and the display conversion of a frame
// (640x480 at 1:1, with and without the colour key; 960x540 shown at 640x360)
// against a memcpy of it.
#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "CamBufferThread.h"
#include "CamSoftRenderer.h"
#include "OverlayPresenter.h"
#include "com/ptr.h"
#include "kernel/object.h"
#include "kernel/paths.h"
#include "media/ddraw_display.h"
#include "media/test_source.h"

namespace {

using steady = std::chrono::steady_clock;
// Bytes in one YV12 frame: a full luma plane plus two quarter-size chroma planes, 640*480*3/2 =
// 460800.
constexpr LONG kWidth = 640, kHeight = 480, kFrame = kWidth * kHeight * 3 / 2;

double us_since(steady::time_point t) { return std::chrono::duration<double, std::micro>(steady::now() - t).count(); }

struct Quantiles {
  double median = 0, p99 = 0;
};
Quantiles quantiles(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  // The p99 index is clamped to the last sample: for 100 samples it is min(99, 99), the maximum,
  // and for 300 samples it is 297.
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

std::atomic<int64_t> g_flipNs{0};
// It is read in run_bench only after worker.wait() has returned.
std::vector<double> g_latencies;  // written by the worker only while measuring
std::atomic<bool> g_measuring{false};

CMediaType yv12Type() { return media_testing::video_info2_type(MEDIASUBTYPE_YV12, kWidth, kHeight); }

struct Phase {
  const char* name;
  double fed_per_s, presented_per_s, bytes_copied_per_frame;
};

Phase feed(media_testing::CTestSourceFilter& source, const char* name, double fps, double seconds) {
  const ddraw::FrameStats before = ddraw::frame_stats();
  const int delivered_before = source.Delivered();
  const auto start = steady::now();
  // The deadline is converted from fractional seconds, so 3.0 and 2.0 both keep sub-tick
  // precision.
  const auto end = start + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(seconds));
  auto next = start;
  int n = 0;
  while (steady::now() < end) {
    source.DeliverOne([n](BYTE* data, LONG size) {
      // The luma plane gets a value from 16 to 215 that changes with each frame. The remaining
      // size bytes, the chroma planes, are set to 128.
      std::memset(data, 16 + n % 200, static_cast<size_t>(kWidth * kHeight));
      std::memset(data + kWidth * kHeight, 128, static_cast<size_t>(size - kWidth * kHeight));
    });
    ++n;
    if (fps > 0) {
      // The next deadline is advanced from the previous one, not from now, so oversleeping does
      // not drift the 30 fps pace. An fps of 0 feeds back to back.
      next += std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(1.0 / fps));
      std::this_thread::sleep_until(next);
    }
  }
  const double elapsed = us_since(start) / 1e6;
  const ddraw::FrameStats after = ddraw::frame_stats();
  const double fed = source.Delivered() - delivered_before;
  // Both flips and refused flips count as presented. Bytes copied are divided by that count,
  // giving 0 when nothing was presented.
  const double presented =
      static_cast<double>(after.flips + after.flips_refused - before.flips - before.flips_refused);
  return {name, fed / elapsed, presented / elapsed,
          presented > 0 ? static_cast<double>(after.bytes_copied - before.bytes_copied) / presented : 0};
}

// A pulse of one named event, the waiter on another thread: wake latency.
Quantiles bare_pulse_to_wake(int rounds) {
  // The event is auto-reset. PulseEvent releases only threads already waiting, so a pulse with no
  // waiter would be lost.
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, L"BenchOverlayPulse");
  std::atomic<int64_t> pulsed{0};
  std::atomic<int> woken{0};
  std::vector<double> samples(static_cast<size_t>(rounds));
  std::thread waiter([&] {
    for (int i = 0; i < rounds; ++i) {
      WaitForSingleObject(event, INFINITE);
      // The difference of raw steady-clock counts is divided by 1000, the same way the flip
      // latency is taken from g_flipNs.
      samples[static_cast<size_t>(i)] = (steady::now().time_since_epoch().count() - pulsed.load()) / 1000.0;
      woken = i + 1;
    }
  });
  for (int i = 0; i < rounds; ++i) {
    while (kernel::event_waiter_count(event) < 1) std::this_thread::yield();
    pulsed = steady::now().time_since_epoch().count();
    PulseEvent(event);
    while (woken <= i) std::this_thread::yield();
  }
  waiter.join();
  CloseHandle(event);
  return quantiles(samples);
}

double median_us(const std::function<void()>& work, int rounds) {
  std::vector<double> v;
  for (int i = 0; i < rounds; ++i) {
    const auto t = steady::now();
    work();
    v.push_back(us_since(t));
  }
  return quantiles(v).median;
}

int run_bench(QObject* receiver) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HRESULT hr = S_OK;
  // The source allocator gets 4 buffers of kFrame bytes each, with alignment 1 and no prefix.
  auto* source = new media_testing::CTestSourceFilter({yv12Type()}, ALLOCATOR_PROPERTIES{4, kFrame, 1, 0}, &hr);
  CComPtr<IBaseFilter> sourceFilter(static_cast<IBaseFilter*>(source));
  auto* soft = new CamSoftRenderer(nullptr, &hr);
  CComPtr<IBaseFilter> renderer(static_cast<IBaseFilter*>(soft));
  CComPtr<IGraphBuilder> graph;
  graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER);
  CComPtr<IMediaControl> control;
  graph.QueryInterface(&control);
  graph->AddFilter(renderer, L"Soft Renderer");
  graph->AddFilter(sourceFilter, L"Source");
  if (graph->ConnectDirect(source->Pin(), soft->GetPin(0), nullptr) != S_OK || control->Run() != S_OK) {
    std::fprintf(stderr, "bench_overlay: the graph does not run\n");
    return 1;
  }
  // Each overlay flip stamps its time, and the frameUpdate handler below subtracts that stamp.
  ddraw::set_overlay_listener([] { g_flipNs = steady::now().time_since_epoch().count(); });

  CamBufferThread worker;
  std::atomic<int> mainThreadUpdates{0};
  // The receiver lives on the main thread: frameUpdate arrives there queued.
  QObject::connect(&worker, &CamBufferThread::frameUpdate, receiver, [&](int) { ++mainThreadUpdates; });
  // Without a context object this connection is direct, so it runs on the thread that emits
  // frameUpdate. The latency therefore excludes the queued hop to the main thread.
  QObject::connect(&worker, &CamBufferThread::frameUpdate, [](int) {
    if (g_measuring) g_latencies.push_back((steady::now().time_since_epoch().count() - g_flipNs.load()) / 1000.0);
  });
  worker.start();
  while (kernel::event_waiter_count(g_bufferEvents[0]) < 1) std::this_thread::yield();

  g_measuring = true;
  const Phase paced = feed(*source, "30 fps", 30, 3.0);
  const Phase fastest = feed(*source, "fastest", 0, 2.0);
  // Measuring stops before the worker quits, so no push lands while g_latencies is read after
  // wait().
  g_measuring = false;
  worker.quit();
  worker.wait();
  const Quantiles flip = quantiles(g_latencies);
  // The graph is stopped and emptied, and the listener cleared, before the bare baseline, so that
  // baseline runs with no frames flowing.
  control->Stop();
  graph->RemoveFilter(renderer);
  graph->RemoveFilter(sourceFilter);
  ddraw::set_overlay_listener(nullptr);

  // This is the baseline for the flip-to-frameUpdate figure.
  const Quantiles bare = bare_pulse_to_wake(300);

  // The display conversion against a memcpy of the same source frame: at 1:1, with
  // the presenter's key (0..0, which no pixel of the frame matches), and a wide
  // camera shown shrunk.
  struct Conversion {
    const char* name;
    LONG width, height, shown_width, shown_height;
    bool key;
    double convert_us = 0, memcpy_us = 0;
  };
  Conversion conversions[] = {
      {"640x480 at 1:1", kWidth, kHeight, kWidth, kHeight, false},
      {"640x480, key 0..0", kWidth, kHeight, kWidth, kHeight, true},
      {"960x540 at 640x360", 960, 540, 640, 360, false},
  };
  for (Conversion& c : conversions) {
    // For 960x540 this is 777600 bytes, every byte 128.
    const size_t bytes = static_cast<size_t>(c.width * c.height * 3 / 2);
    std::vector<BYTE> frame(bytes, 128);
    std::vector<uint32_t> pixels(static_cast<size_t>(c.shown_width * c.shown_height));
    std::vector<BYTE> copy(bytes);
    const DDCOLORKEY key{0, 0};
    c.convert_us = median_us(
        [&] {
          // The whole source frame is converted into shown_width by shown_height pixels with a row
          // pitch of shown_width. The key is passed only for the keyed case.
          ddraw::convert_yv12(frame.data(), static_cast<DWORD>(c.width), static_cast<DWORD>(c.height),
                              RECT{0, 0, c.width, c.height}, pixels.data(), c.shown_width, c.shown_height,
                              c.shown_width, c.key ? &key : nullptr);
        },
        60);
    // Both figures are medians of 60 runs over the same frame buffer.
    c.memcpy_us = median_us([&] { std::memcpy(copy.data(), frame.data(), frame.size()); }, 60);
  }

  for (const Phase& p : {paced, fastest})
    std::printf("%-8s fed %.1f/s  presented %.1f/s  presented/fed %.3f (goal >= 0.99)  bytes copied/frame %.0f (goal 0)\n",
                p.name, p.fed_per_s, p.presented_per_s, p.fed_per_s > 0 ? p.presented_per_s / p.fed_per_s : 0,
                p.bytes_copied_per_frame);
  std::printf("frameUpdate on the main thread: %d\n", mainThreadUpdates.load());
  std::printf("flip->frameUpdate  median %.1f us  p99 %.1f us (%zu frames)\n", flip.median, flip.p99, g_latencies.size());
  std::printf("bare pulse->wake   median %.1f us  p99 %.1f us\n", bare.median, bare.p99);
  // A zero baseline prints a ratio of 0 rather than dividing by zero.
  std::printf("ratio flip/bare    median %.2f  p99 %.2f\n", bare.median > 0 ? flip.median / bare.median : 0,
              bare.p99 > 0 ? flip.p99 / bare.p99 : 0);
  for (const Conversion& c : conversions)
    std::printf("conversion %-20s %7.1f us  memcpy %6.1f us  ratio %.1f (goal <= 10)\n", c.name, c.convert_us,
                c.memcpy_us, c.memcpy_us > 0 ? c.convert_us / c.memcpy_us : 0);
  renderer.Release();
  sourceFilter.Release();
  CoUninitialize();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A root of its own for the buffer events.
  std::string root = (std::filesystem::temp_directory_path() / "bench-overlay-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, which is why the string is passed by data().
  if (!mkdtemp(root.data())) return 1;
  std::filesystem::create_directories(std::filesystem::path(root) / "run");
  setenv("TERMINAL_ROOT", root.c_str(), 1);
  // TERMINAL_ROOT is set first, then the kernel rereads its root, so the buffer events fall under
  // the fresh directory.
  kernel::reset_terminal_root();

  QCoreApplication app(argc, argv);
  int status = 0;
  QObject receiver;
  // The bench runs off the main thread so app.exec() can deliver the queued frameUpdate to the
  // receiver. When it ends, quit is queued onto the application's thread.
  std::thread driver([&] {
    status = run_bench(&receiver);
    QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  driver.join();
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing, so the exit status stays the
  // bench's.
  std::filesystem::remove_all(root, ec);
  return status;
}
