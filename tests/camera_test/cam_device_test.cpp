// The capture device on the sim camera and with no camera: its graph, play and
// stop, destruction while running, and the failure texts.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

#include "CamBufferThread.h"
#include "CamDevice.h"
#include "camera_server.h"
#include "debug_capture.h"
#include "qt_pump.h"
#include "support/bounded_end.h"
#include "support/full_event_table.h"
#include "support/overlay_fixture.h"

namespace {

// Fixture for the capture device: serve() starts a simulated camera at dev/CAM1 under the fixture
// root, and tests that need no camera simply never call it.
class CamDeviceTest : public camera_test_support::OverlayTest {
 protected:
  void TearDown() override {
    // The camera server is destroyed before the base fixture's teardown runs.
    camera_.reset();
    OverlayTest::TearDown();
  }
  void serve() {
    camera_ = std::make_unique<sim::CameraServer>((root_.path() / "dev" / "CAM1").string(), sim::CameraConfig{});
  }
  std::unique_ptr<sim::CameraServer> camera_;
};

// With no camera server, construction writes two load-failure lines; play and stop must still
// return, and destruction must not write the disconnect line.
TEST_F(CamDeviceTest, NoCameraWritesTheLoadThenTheConnectTextAndStaysUsable) {
  testing_support::DebugCapture debug;
  {
    CamDevice device(nullptr);
    // The text is compared whole, so any extra line or missing leading newline fails it.
    EXPECT_EQ(debug.text(), "\n VideoCapture: pFileSource->Load FAILED\n VideoCapture: pFileSource->Load FAILED 55");
    device.play();
    device.stop();
  }
  // This is checked after the inner scope closes, so the destructor's output is counted too.
  EXPECT_EQ(debug.count("Disconnect render filter"), 0u);
}

TEST_F(CamDeviceTest, PlaysTheSimCameraAndStopsIt) {
  serve();
  testing_support::DebugCapture debug;
  auto device = std::make_unique<CamDevice>(nullptr);
  EXPECT_FALSE(debug.contains("FAILED")) << debug.text();
  EXPECT_FALSE(camera_->state().streaming);
  device->play();
  // qt_pump_until pumps Qt events until the predicate holds; three frames from the server show the
  // graph is really streaming.
  ASSERT_TRUE(testing_support::qt_pump_until([&] { return camera_->state().frames >= 3; }));
  device->stop();
  EXPECT_FALSE(camera_->state().streaming);
  device.reset();
  EXPECT_FALSE(camera_->state().claimed);
  // One play and one stop give exactly one stream on the server.
  EXPECT_EQ(camera_->state().streams, 1u);
}

TEST_F(CamDeviceTest, DestroyedWhileRunningStopsTheGraphAndReleasesTheCamera) {
  serve();
  auto device = std::make_unique<CamDevice>(nullptr);
  device->play();
  ASSERT_TRUE(testing_support::qt_pump_until([&] { return camera_->state().frames >= 3; }));
  device.reset();  // the fixture then finds no live object of the media layer
  EXPECT_FALSE(camera_->state().streaming);
  EXPECT_FALSE(camera_->state().claimed);
}

// The second device is built while the first still holds the camera; once the first is gone, the
// second must start the server's second stream.
TEST_F(CamDeviceTest, ANewDeviceBuiltBeforeTheOldGoesPlaysOnTheSameCamera) {
  serve();
  auto first = std::make_unique<CamDevice>(nullptr);
  first->play();
  ASSERT_TRUE(testing_support::qt_pump_until([&] { return camera_->state().frames >= 2; }));
  auto second = std::make_unique<CamDevice>(nullptr);
  first.reset();
  second->play();
  ASSERT_TRUE(testing_support::qt_pump_until([&] { return camera_->state().streams == 2 && camera_->state().streaming; }));
  second.reset();
}

TEST_F(CamDeviceTest, BufferEventsThatCannotBeMadeStillLetStopAndTeardownEnd) {
  serve();
  auto device = std::make_unique<CamDevice>(nullptr);
  // The table is filled before play, so events made from then on cannot be created.
  camera_test_support::FullEventTable table;  // neither the presenter nor the worker makes its events
  ASSERT_TRUE(table.full());
  testing_support::DebugCapture debug;
  device->play();
  ASSERT_TRUE(testing_support::qt_pump_until([&] { return camera_->state().frames >= 2; }));
  device->stop();
  // The buffer worker is a child QObject of the device, so findChild finds it.
  auto* worker = device->findChild<CamBufferThread*>();
  ASSERT_NE(worker, nullptr);
  camera_test_support::expectEnds(*worker, "the device's worker after stop");
  device.reset();
  // Exactly one failure line: the worker reports once and does not repeat.
  EXPECT_EQ(debug.count("\n CamBufferThread: WaitForMultipleObjects FAILED"), 1u) << debug.text();
  EXPECT_FALSE(camera_->state().claimed);
}

}  // namespace
