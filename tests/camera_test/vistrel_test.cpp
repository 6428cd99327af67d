// The camera window in process on the sim camera: the picture's start after each
// show, a new start while it runs, "Stop" before and after the start, and the
// event loop's end.
#include "Vistrel.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera_server.h"
#include "debug_capture.h"
#include "gl_drawing.h"
#include "qt_pump.h"
#include "support/overlay_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class VistrelTest : public camera_test_support::OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    g_displayRect = QRect();
  }
  void TearDown() override {
    window_.reset();
    camera_.reset();
    OverlayTest::TearDown();
  }
  void serve() {
    camera_ = std::make_unique<sim::CameraServer>((root_.path() / "dev" / "CAM1").string(), sim::CameraConfig{});
  }
  Vistrel& window() {
    if (!window_) window_ = std::make_unique<Vistrel>();
    return *window_;
  }
  QPushButton* button(const char* name) { return window().findChild<QPushButton*>(name); }
  QList<CamDevice*> devices() { return window().findChildren<CamDevice*>(); }
  sim::CameraState camera() const { return camera_->state(); }

  // Waits until the camera streams for the n-th time and delivers frames.
  bool streaming(uint64_t n) {
    return testing_support::qt_pump_until([&] { return camera().streams == n && camera().streaming && camera().frames > 0; });
  }

  std::unique_ptr<sim::CameraServer> camera_;
  std::unique_ptr<Vistrel> window_;
};

TEST_F(VistrelTest, AShowStartsThePictureOnce100msLater) {
  serve();
  window().resize(700, 400);
  const auto shown = Clock::now();
  window().show();
  EXPECT_TRUE(devices().isEmpty());
  EXPECT_FALSE(camera().claimed);

  ASSERT_TRUE(streaming(1));
  EXPECT_GE(Clock::now() - shown, std::chrono::milliseconds(100));
  EXPECT_EQ(devices().size(), 1);
  EXPECT_EQ(g_displayRect, window().rect());

  // Long after the 100 ms, still the one stream of the one device.
  const uint64_t frames = camera().frames;
  ASSERT_TRUE(testing_support::qt_pump_until([&] { return camera().frames >= frames + 10; }));
  EXPECT_EQ(camera().streams, 1u);
  EXPECT_EQ(devices().size(), 1);
}

TEST_F(VistrelTest, HideAndShowStartThePictureAgainWithANewDevice) {
  serve();
  window().show();
  ASSERT_TRUE(streaming(1));
  QPointer<CamDevice> first = devices().value(0);

  window().hide();
  window().resize(640, 300);
  window().show();
  ASSERT_TRUE(streaming(2));
  ASSERT_EQ(devices().size(), 1);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(g_displayRect, QRect(0, 0, 640, 300));
}

TEST_F(VistrelTest, StartBuildsTheNewDeviceDestroysTheOldThenPlaysTheNew) {
  serve();
  window().show();
  ASSERT_TRUE(streaming(1));
  CamDevice* old = devices().value(0);

  // At the old device's end (its own part already gone), the devices there are new.
  struct AtDestruction {
    QList<CamDevice*> built;
    sim::CameraState camera;
  };
  std::optional<AtDestruction> seen;
  QObject::connect(old, &QObject::destroyed, [&] { seen = AtDestruction{devices(), camera()}; });
  window().resize(500, 300);
  button("pushButton")->click();

  // The click ran the whole start: the new device already plays.
  ASSERT_TRUE(seen.has_value());
  ASSERT_EQ(seen->built.size(), 1) << "the new device was not built before the old one went";
  EXPECT_NE(seen->built.value(0), old);
  EXPECT_EQ(seen->camera.streams, 1u) << "the new device played before the old one went";
  EXPECT_FALSE(seen->camera.streaming);
  EXPECT_EQ(devices(), seen->built);
  EXPECT_EQ(g_displayRect, QRect(0, 0, 500, 300));
  ASSERT_TRUE(streaming(2));
}

TEST_F(VistrelTest, StopBeforeThePictureStartsClosesWithoutADevice) {
  serve();
  testing_support::DebugCapture debug;
  window().show();
  button("pushButton_2")->click();
  EXPECT_FALSE(window().isVisible());
  EXPECT_TRUE(devices().isEmpty());
  EXPECT_FALSE(camera().claimed);
  EXPECT_EQ(camera().streams, 0u);
  EXPECT_EQ(debug.text(), "");
  EXPECT_EQ(g_displayRect, QRect());
}

TEST_F(VistrelTest, WithNoCameraTheWindowStaysAndBothButtonsWork) {
  testing_support::DebugCapture debug;
  const std::string failure = "\n VideoCapture: pFileSource->Load FAILED\n VideoCapture: pFileSource->Load FAILED 55";
  window().show();
  ASSERT_TRUE(testing_support::qt_pump_until([&] { return debug.count(failure) == 1; }));
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(devices().size(), 1);

  button("pushButton")->click();
  EXPECT_EQ(debug.count(failure), 2u);
  EXPECT_EQ(devices().size(), 1);

  button("pushButton_2")->click();
  EXPECT_FALSE(window().isVisible());
  EXPECT_TRUE(devices().isEmpty());
  EXPECT_EQ(debug.text(), failure + failure);
}

// Notes, at the window's close, whether a device was still there and the camera ran.
class CloseWatch : public QObject {
 public:
  CloseWatch(Vistrel& window, sim::CameraServer& camera) : window_(window), camera_(camera) {
    window.installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      devices = static_cast<int>(window_.findChildren<CamDevice*>().size());
      streaming = camera_.state().streaming;
    }
    return false;
  }
  int devices = -1;
  bool streaming = true;

 private:
  Vistrel& window_;
  sim::CameraServer& camera_;
};

TEST_F(VistrelTest, StopEndsThePictureThenTheEventLoopWithItsResult) {
  serve();
  window().show();
  ASSERT_TRUE(streaming(1));
  CloseWatch watch(window(), *camera_);

  QTimer::singleShot(0, button("pushButton_2"), &QPushButton::click);
  // A loop that does not end fails the test instead of hanging it.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(30000);
  const int result = QApplication::exec();
  guard.stop();

  EXPECT_EQ(result, 0);
  EXPECT_EQ(watch.devices, 0) << "the device was still held when the window closed";
  EXPECT_FALSE(watch.streaming);
  EXPECT_FALSE(window().isVisible());
  EXPECT_FALSE(camera().claimed);
}

}  // namespace
