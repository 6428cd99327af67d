// Vistrel on the simulated terminal with a camera that misbehaves at dev/CAM1:
// Stop still ends it (also when the camera stops reading), descriptors the camera sends do not pile up, and a start
// that fails says so in the debug log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "eventually.h"
#include "scripted_camera.h"
#include "temp_root.h"
#include "terminal_session.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CameraFault;
using testing_support::ScriptedCamera;
using testing_support::eventually;


size_t open_descriptors(int pid) {
  std::error_code ec;
  size_t n = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++n;
  return n;
}

class VistrelCameraFaults : public ::testing::Test {
 protected:
  // Vistrel at time scale 0.05: the camera's 5 s reply deadline is 250 ms.
  void start(CameraFault fault) {
    ASSERT_TRUE(terminal_.up({"--cam1", "absent"}));
    camera_ = std::make_unique<ScriptedCamera>((root_.path() / "dev" / "CAM1").string(), fault, 640, 480);
    ASSERT_TRUE(terminal_.start("Vistrel", "0.05"));
    ASSERT_TRUE(terminal_.wait_window("Vistrel"));
  }
  bool click(const std::string& button) const {
    return terminal_.termctl({"click", "Vistrel", button}).status == 0;
  }

  testing_support::TempRoot root_;
  testing_support::TerminalSession terminal_{root_.path()};
  std::unique_ptr<ScriptedCamera> camera_;
};

TEST_F(VistrelCameraFaults, StopEndsTheProgramWhileTheCameraSendsFramesInsteadOfAnswering) {
  start(CameraFault::floods_at_stream_off);
  ASSERT_TRUE(eventually([&] { return camera_->streams() == 1; })) << camera_->requests() << terminal_.debug_log();
  EXPECT_TRUE(click("pushButton_2"));
  EXPECT_EQ(terminal_.wait_exit(std::chrono::seconds(30)), 0) << "Stop waits for an answer that never comes";
}

TEST_F(VistrelCameraFaults, StopEndsTheProgramWhenTheCameraStopsTakingRequests) {
  start(CameraFault::stops_reading);
  // The camera's socket is full: the streaming thread's next request cannot go.
  ASSERT_TRUE(eventually([&] { return camera_->unread_requests() >= camera_->request_capacity(); }))
      << camera_->unread_requests() << " of " << camera_->request_capacity() << " requests unread\n"
      << terminal_.debug_log();
  EXPECT_TRUE(click("pushButton_2"));
  EXPECT_EQ(terminal_.wait_exit(std::chrono::seconds(30)), 0) << "the streaming thread waits to send without end";
  const std::string line = "Video capture source: camera error, streaming ends: the camera stopped taking requests\r\n";
  const std::string log = terminal_.debug_log();
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line)) << "one line for the one stream";
}

TEST_F(VistrelCameraFaults, DescriptorsTheCameraSendsDoNotPileUpOverStarts) {
  start(CameraFault::descriptor_with_all);
  ASSERT_TRUE(eventually([&] { return camera_->streams() == 1; }));
  const size_t before = open_descriptors(terminal_.pid());
  for (int n = 2; n <= 6; ++n) {
    ASSERT_TRUE(click("pushButton"));
    ASSERT_TRUE(eventually([&] { return camera_->streams() == n; })) << "Start " << n;
  }
  // Each start takes about ten messages with a descriptor; a few open ones at a
  // moment are the automation's.
  EXPECT_TRUE(eventually([&] { return open_descriptors(terminal_.pid()) <= before + 2; }, std::chrono::seconds(10)))
      << open_descriptors(terminal_.pid()) << " descriptors open, " << before << " after the first start";
  EXPECT_TRUE(click("pushButton_2"));
  EXPECT_EQ(terminal_.wait_exit(std::chrono::seconds(30)), 0);
}

TEST_F(VistrelCameraFaults, AStartTheCameraNeverAnswersWritesOneDebugLine) {
  start(CameraFault::silent_at_set_format);
  const std::string line = "Video capture source: camera start failed, claiming the camera: the camera did not answer (1460)\r\n";
  ASSERT_TRUE(eventually([&] { return terminal_.debug_log().find(line) != std::string::npos; }))
      << terminal_.debug_log();
  const std::string log = terminal_.debug_log();
  EXPECT_EQ(log.find(line), log.rfind(line)) << "one line for the one start";
  EXPECT_TRUE(click("pushButton_2"));
  EXPECT_EQ(terminal_.wait_exit(std::chrono::seconds(30)), 0);
}

}  // namespace
