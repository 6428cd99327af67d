// The whole overlay path in one process under Qt's offscreen platform: the
// capture source on the simulated camera, the renderer, the presenter and the
// buffer-event thread, and a test window that shows the overlay.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "CamBufferThread.h"
#include "CamSoftRenderer.h"
#include "camera_picture.h"
#include "camera_server.h"
#include "com/ptr.h"
#include "kernel/events.h"
#include "media/capture_source.h"
#include "media/ddraw_display.h"
#include "media/test_source.h"
#include "qt_pump.h"
#include "support/overlay_fixture.h"
#include "support/screen_picture.h"

namespace {

namespace pic = sim::camera_picture;
using camera_test_support::expectedRgb;
using camera_test_support::kPictureHeight;
using camera_test_support::kPictureWidth;
using camera_test_support::near;
using camera_test_support::readCounter;

// The requested format is YV12 at the size of the simulated camera's picture.
CMediaType requestedType() { return media_testing::video_info2_type(MEDIASUBTYPE_YV12, kPictureWidth, kPictureHeight); }

class OverlayEndToEnd : public camera_test_support::OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    // Each test gets a fresh simulated camera under the fixture root, and the test loads it by the
    // name CAM1.
    camera_ = std::make_unique<sim::CameraServer>((root_.path() / "dev" / "CAM1").string(), sim::CameraConfig{});
  }
  void TearDown() override {
    // The camera server goes before the base fixture's teardown.
    camera_.reset();
    OverlayTest::TearDown();
  }
  std::unique_ptr<sim::CameraServer> camera_;
};

// The window has a known background colour, so pixels outside the overlay can be told apart from
// the camera picture.
TEST_F(OverlayEndToEnd, TheWindowShowsTheCameraAndEveryFramePulsesItsBufferOnce) {
  QWidget window;
  window.setGeometry(0, 0, 800, 600);
  window.setStyleSheet("background: #203040");
  window.show();

  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER), S_OK);
  CComPtr<IMediaControl> control;
  ASSERT_EQ(graph.QueryInterface(&control), S_OK);
  CComPtr<IBaseFilter> source;
  ASSERT_EQ(source.CoCreateInstance(CLSID_VideoCaptureSource, nullptr, CLSCTX_ALL), S_OK);
  HRESULT hr = S_OK;
  auto* soft = new CamSoftRenderer(nullptr, &hr);
  CComPtr<IBaseFilter> renderer(static_cast<IBaseFilter*>(soft));
  ASSERT_EQ(graph->AddFilter(renderer, L"Soft Renderer"), S_OK);
  ASSERT_EQ(graph->AddFilter(source, L"Video Capture Source"), S_OK);
  CComPtr<IFileSourceFilter> file;
  ASSERT_EQ(source.QueryInterface(&file), S_OK);
  const CMediaType type = requestedType();
  // The requested type fixes the capture format before the output pin connects.
  ASSERT_EQ(file->Load(L"CAM1:", &type), S_OK);
  CComPtr<IPin> out;
  ASSERT_EQ(source->FindPin(L"Capture", &out), S_OK);
  ASSERT_EQ(graph->ConnectDirect(out, soft->GetPin(0), nullptr), S_OK);

  const ddraw::FrameStats before = ddraw::frame_stats();
  ASSERT_EQ(control->Run(), S_OK);
  // Run commits the renderer's allocator, which builds the overlay and its buffers.
  ASSERT_GE(g_bufferCount, 1);
  std::atomic<int> updates{0};
  // The worker starts after Run, once the presenter has made the buffer events it waits on.
  CamBufferThread worker;
  // window lives on the main thread, so this slot is queued there and updates grows only while
  // events are pumped.
  QObject::connect(&worker, &CamBufferThread::frameUpdate, &window, [&](int) { ++updates; });
  worker.start();

  // The overlay sits at 30, 80 in screen coordinates, so the picture is looked for at that point
  // in window coordinates.
  const QPoint origin = window.mapFromGlobal(QPoint(30, 80));
  QImage shot;
  std::optional<uint32_t> first;
  // Grabs are repeated until the counter band in the picture can be read.
  ASSERT_TRUE(testing_support::qt_pump_until([&] {
    shot = window.grab().toImage();
    first = readCounter(shot, origin);
    return first.has_value();
  })) << "no counter band at 30, 80";
  // The eight colour stripes must each match the camera picture's colours within the near()
  // tolerance.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const QPoint p = camera_test_support::stripePoint(origin, i);
    EXPECT_TRUE(near(shot.pixel(p), expectedRgb(pic::stripe(i)))) << std::hex << shot.pixel(p);
  }
  // Outside the overlay the window's own background stays.
  EXPECT_TRUE(near(shot.pixel(origin + QPoint(kPictureWidth + 20, kPictureHeight / 2)), qRgb(0x20, 0x30, 0x40)));
  // A higher counter on a later grab shows that new frames keep reaching the screen.
  ASSERT_TRUE(testing_support::qt_pump_until([&] {
    const std::optional<uint32_t> later = readCounter(window.grab().toImage(), origin);
    return later && *later > *first;
  })) << "the counter did not move on";
  ASSERT_TRUE(testing_support::qt_pump_until([&] { return updates > 0; }));

  // Once streaming has stopped, the pulses match the frames presented one to one.
  ASSERT_EQ(control->Stop(), S_OK);
  uint64_t pulses = 0;
  // The signal counts are summed over every named event with the buffer-event prefix.
  for (const kernel::NamedEventInfo& e : kernel::list_named_events(L"CAM_BUFFER_HANDLE_")) pulses += e.signal_count;
  CComPtr<ICaptureStats> stats;
  ASSERT_EQ(source.QueryInterface(&stats), S_OK);
  CaptureStats s{};
  stats->GetCaptureStats(&s);
  const ddraw::FrameStats after = ddraw::frame_stats();
  EXPECT_GT(s.frames_delivered, 1u);
  EXPECT_EQ(pulses, s.frames_delivered);
  // A flip refused while the plane read the shown buffer still counts as presented.
  EXPECT_EQ(after.flips + after.flips_refused - before.flips - before.flips_refused, s.frames_delivered);
  EXPECT_TRUE(s.zero_copy);
  EXPECT_EQ(s.bytes_copied, 0u);
  // The display copies only what it converts for the screen; flips copy nothing.
  EXPECT_GT(after.conversions, before.conversions);
  // Each conversion copies one picture at four bytes a pixel. Any other copy would make the
  // difference larger.
  EXPECT_EQ(after.bytes_copied - before.bytes_copied,
            (after.conversions - before.conversions) * kPictureWidth * kPictureHeight * 4);

  // The worker is stopped and joined before the filters leave the graph.
  worker.quit();
  ASSERT_TRUE(worker.wait(20000));
  graph->RemoveFilter(renderer);
  graph->RemoveFilter(source);
}

}  // namespace
