// Vistrel installed on the simulated terminal, driven through termctl and
// watched through termsim: its window and layout, the camera picture in its
// screenshots, the buffer events, restarts, no camera, and Stop.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "camera_picture.h"
#include "eventually.h"
#include "support/screen_picture.h"
#include "temp_root.h"
#include "terminal_session.h"

namespace {

namespace pic = sim::camera_picture;
using namespace camera_test_support;
using testing_support::split;
using testing_support::TerminalSession;

// The shared wait, looking every 50 ms: most looks take a screenshot.
template <class Condition>
bool eventually(Condition done) {
  // Hands the shared helper a 30 s limit and a 50 ms pause between looks; every wait in this file
  // goes through here, so a look that takes a screenshot runs at most about twenty times a second.
  return testing_support::eventually(done, std::chrono::seconds(30), std::chrono::milliseconds(50));
}

// The temp root is declared before the session, so the session is built after it and destroyed
// before it.
class VistrelEndToEnd : public ::testing::Test {
 protected:
  // `up` holds extra terminal arguments such as {"--cam1", "absent"}. Each step is asserted, so a
  // failed step skips the ones after it instead of waiting for a window that cannot come.
  void start(const std::vector<std::string>& up = {}) {
    ASSERT_TRUE(terminal_.up(up));
    ASSERT_TRUE(terminal_.start("Vistrel"));
    ASSERT_TRUE(terminal_.wait_window("Vistrel"));
  }

  // Builds the termctl arguments as command, window title, then words. For example, ctl("click",
  // {"pushButton"}) runs termctl with click Vistrel pushButton.
  testing_support::ProgramResult ctl(const std::string& command, const std::vector<std::string>& words = {}) const {
    std::vector<std::string> args{command, "Vistrel"};
    args.insert(args.end(), words.begin(), words.end());
    return terminal_.termctl(args);
  }

  // Both keys must match in a single state read: exactly n streams on CAM1, with streaming still
  // on.
  bool streams_reach(int n) const {
    return eventually([&] {
      auto s = terminal_.state();
      return s["cam1_streams"] == std::to_string(n) && s["cam1_streaming"] == "yes";
    });
  }

  // One entry per line that termsim lists for events whose names start with CAM_BUFFER_HANDLE_.
  std::vector<std::string> buffer_events() const {
    return split(terminal_.termsim({"events", "CAM_BUFFER_HANDLE_"}).out, '\n');
  }

  // The window's row of termctl controls: NAME KIND "X Y W H" STATE POINTS TEXT.
  std::vector<std::string> window_row() const { return split(split(ctl("controls").out, '\n').at(0), '\t'); }
  // The screen's 30, 80, where the overlay's picture starts, in the window.
  QPoint picture_origin() const {
    // Field 2 of the window row is "X Y W H"; only X and Y are used here.
    const auto rect = split(window_row().at(2), ' ');
    // Turns the screen point into window coordinates. For example, a window at 0, 24 puts the
    // picture's origin at 30, 56 in its screenshot.
    return QPoint(30 - std::stoi(rect.at(0)), 80 - std::stoi(rect.at(1)));
  }

  // Returns a null image when termctl fails, so callers check isNull before reading any pixel.
  QImage screenshot(const std::string& name) const {
    const std::string file = (root_.path() / name).string();
    if (ctl("screenshot", {file}).status != 0) return QImage();
    return QImage(QString::fromStdString(file), "PNG");
  }
  // Each call overwrites counter.png. When `shot` is given, it receives the same image the counter
  // was read from, so later pixel checks look at that same frame.
  std::optional<uint32_t> counter_shown(QImage* shot = nullptr) const {
    QImage image = screenshot("counter.png");
    if (shot) *shot = image;
    return image.isNull() ? std::nullopt : readCounter(image, picture_origin());
  }

  testing_support::TempRoot root_;
  TerminalSession terminal_{root_.path()};
};

TEST_F(VistrelEndToEnd, ListsItsMaximizedWindowAndItsLayoutWithoutThePlane) {
  start();
  // The layout is read only after the counter band shows, so the window is up and the overlay is
  // drawn on it.
  ASSERT_TRUE(eventually([&] { return counter_shown().has_value(); })) << "the overlay is on the window";
  EXPECT_EQ(terminal_.termctl({"windows"}).out,
            std::to_string(terminal_.pid()) + "\tVistrel.exe\tVistrel\tVistrel\tvisible\n");

  auto controls = ctl("controls");
  ASSERT_EQ(controls.status, 0) << controls.err;
  const auto rows = split(controls.out, '\n');
  // Three rows: the window, then the two buttons; the spacers are not listed.
  ASSERT_EQ(rows.size(), 3u) << controls.out;
  const auto window = split(rows[0], '\t');
  ASSERT_EQ(window.size(), 6u) << rows[0];
  EXPECT_EQ(window[0], "VistrelClass");
  EXPECT_EQ(window[1], "window");
  EXPECT_EQ(window[3], "visible maximized");
  EXPECT_EQ(window[5], "Vistrel");
  const auto rect = split(window[2], ' ');
  ASSERT_EQ(rect.size(), 4u);
  const int width = std::stoi(rect[2]);
  EXPECT_GT(width, 1024 - 300) << "maximized past its own width";
  // The buttons in the grid's right column, under the margins and the spacing.
  const std::string left = std::to_string(width - 11 - 300);
  // left is the width minus the 11 px margin and the 300 px button; a 1024 px wide window gives
  // 713. Stop's top is 117, which is 11 + 100 + 6 spacing.
  EXPECT_EQ(rows[1], "pushButton\tQPushButton\t" + left + " 11 300 100\tvisible\t30\tStart");
  EXPECT_EQ(rows[2], "pushButton_2\tQPushButton\t" + left + " 117 300 100\tvisible\t30\tStop");
}

TEST_F(VistrelEndToEnd, TwoScreenshotsShowTheCameraMovingOn) {
  start();
  QImage shot;
  std::optional<uint32_t> first;
  // The assignment inside the lambda keeps the counter of the look that succeeded, together with
  // its screenshot in `shot`.
  ASSERT_TRUE(eventually([&] { return (first = counter_shown(&shot)).has_value(); })) << "no counter band at 30, 80";
  const QPoint origin = picture_origin();
  for (int i = 0; i < 8; ++i) {
    const QPoint p = stripePoint(origin, i);
    EXPECT_TRUE(near(shot.pixel(p), expectedRgb(pic::stripe(i)))) << "stripe " << i << ": " << std::hex << shot.pixel(p);
  }
  // The counter's top byte counts the streams, so the first stream shows 1.
  EXPECT_EQ(*first >> 24, 1u) << "the first stream";
  std::optional<uint32_t> later;
  // Only a strictly larger counter in a later screenshot passes; a frozen picture times out.
  ASSERT_TRUE(eventually([&] { return (later = counter_shown()) && *later > *first; }))
      << "the counter stays at " << *first;
}

TEST_F(VistrelEndToEnd, EachBufferEventIsHeldTwiceByTheProgram) {
  start();
  // Every event must be auto-reset, in either state, held only by this program's pid with 2
  // handles.
  const std::regex held("CAM_BUFFER_HANDLE_[0-9]+\tauto\t(un)?signalled\tsignals=([0-9]+)\tholders=" +
                        std::to_string(terminal_.pid()) + ":2");
  ASSERT_TRUE(eventually([&] {
    const auto events = buffer_events();
    if (events.empty()) return false;
    for (const std::string& e : events) {
      std::smatch m;
      // A signal count of 0 keeps the wait going, so the wait ends only once every event has been
      // signalled at least once.
      if (!std::regex_match(e, m, held) || m[2] == "0") return false;
    }
    return true;
  })) << terminal_.termsim({"events", "CAM_BUFFER_HANDLE_"}).out;
  const auto events = buffer_events();
  // Names must run from 0 in listed order with no gaps; for example, the third line must start
  // with CAM_BUFFER_HANDLE_2 and a tab.
  for (size_t i = 0; i < events.size(); ++i)
    EXPECT_EQ(events[i].rfind("CAM_BUFFER_HANDLE_" + std::to_string(i) + "\t", 0), 0u) << events[i];
}

TEST_F(VistrelEndToEnd, StartAndANewShowRestartThePicture) {
  start();
  ASSERT_TRUE(streams_reach(1));
  ASSERT_EQ(ctl("click", {"pushButton"}).status, 0);
  // A Start click while streaming begins a second stream.
  EXPECT_TRUE(streams_reach(2)) << "Start";
  ASSERT_EQ(ctl("hide").status, 0);
  EXPECT_NE(terminal_.termctl({"windows"}).out.find("\tVistrel\thidden\n"), std::string::npos);
  ASSERT_EQ(ctl("show").status, 0);
  // Hiding and then showing the window starts a third stream.
  EXPECT_TRUE(streams_reach(3)) << "a new show";
  EXPECT_EQ(window_row().at(3), "visible maximized");
  std::optional<uint32_t> shown;
  // The top byte of 3 shows the picture comes from the third stream, not from a frame left over
  // from earlier.
  EXPECT_TRUE(eventually([&] { return (shown = counter_shown()) && *shown >> 24 == 3; })) << "the third stream shows";
}

TEST_F(VistrelEndToEnd, WithoutACameraTheFailureTextsAnOpenWindowAndAWorkingStop) {
  // --cam1 absent gives the terminal no camera at CAM1.
  start({"--cam1", "absent"});
  ASSERT_TRUE(eventually([&] { return terminal_.debug_log().find("Load FAILED 55") != std::string::npos; }))
      << terminal_.debug_log();
  // Both failure lines must be adjacent in the log, the second carrying code 55.
  EXPECT_NE(terminal_.debug_log().find("\n VideoCapture: pFileSource->Load FAILED\n VideoCapture: pFileSource->Load FAILED 55"),
            std::string::npos)
      << terminal_.debug_log();
  EXPECT_EQ(terminal_.state()["cam1_streams"], "0");
  EXPECT_EQ(window_row().at(3), "visible maximized");
  EXPECT_EQ(ctl("text", {"pushButton_2"}).out, "Stop\n");
  // No stream means no buffer events are ever made.
  EXPECT_TRUE(buffer_events().empty());
  auto stop = ctl("click", {"pushButton_2"});
  EXPECT_EQ(stop.status, 0) << stop.err;
  EXPECT_EQ(terminal_.wait_exit(), 0);
}

TEST_F(VistrelEndToEnd, StopEndsTheProgramWithZeroAndLeavesNoBufferEvent) {
  start();
  ASSERT_TRUE(streams_reach(1));
  ASSERT_TRUE(eventually([&] { return !buffer_events().empty(); }));
  auto stop = ctl("click", {"pushButton_2"});
  EXPECT_EQ(stop.status, 0) << stop.err;
  EXPECT_EQ(terminal_.wait_exit(), 0);
  // The events are checked after the exit, so any handle the program still held would keep them
  // listed.
  EXPECT_TRUE(buffer_events().empty()) << terminal_.termsim({"events", "CAM_BUFFER_HANDLE_"}).out;
  EXPECT_EQ(terminal_.state()["cam1_streaming"], "no");
}

// A camera wider than 640 pixels is shown shrunk to 640 x 360 at the screen's
// 30, 80: within the screen's 600 rows and left of where the button column of
// the terminal's 1024 x 600 screen begins (1024 - 11 - 300 = 713), not at its own
// size over the buttons. The second camera is the README's recipe.
class VistrelWideCamera : public VistrelEndToEnd, public ::testing::WithParamInterface<const char*> {};

// 640 x 360 is the size the wide picture is shrunk to; readCounter and stripePoint scale their
// points to it.
TEST_P(VistrelWideCamera, IsShownAt640By360LeftOfTheButtons) {
  start({"--cam1", GetParam()});
  const QSize shown(640, 360);
  QImage shot;
  ASSERT_TRUE(eventually([&] {
    shot = screenshot("wide.png");
    return !shot.isNull() && readCounter(shot, picture_origin(), shown).has_value();
  })) << "no counter band of a 640 x 360 picture at 30, 80";
  const QPoint origin = picture_origin();
  for (int i = 0; i < 8; ++i) {
    const QPoint p = stripePoint(origin, i, shown);
    EXPECT_TRUE(near(shot.pixel(p), expectedRgb(pic::stripe(i)))) << "stripe " << i << ": " << std::hex << shot.pixel(p);
  }
  // The picture's last column and row, then the window itself right of it and
  // below it (where a picture at its own size would go on).
  const QRgb window = shot.pixel(origin + QPoint(-15, 300));
  // Column 639 lies in stripe 7, which spans columns 560 to 639 at 640 px.
  EXPECT_TRUE(near(shot.pixel(origin + QPoint(639, 180)), expectedRgb(pic::stripe(7))));
  // Row 359 is the picture's last row, so it must differ from the window's background.
  EXPECT_NE(shot.pixel(origin + QPoint(320, 359)), window);
  // One past the right edge and one past the bottom edge must both be window background, sampled
  // 15 px left of the picture, inside the window's left margin.
  EXPECT_EQ(shot.pixel(origin + QPoint(640, 180)), window) << std::hex << shot.pixel(origin + QPoint(640, 180));
  EXPECT_EQ(shot.pixel(origin + QPoint(320, 360)), window) << std::hex << shot.pixel(origin + QPoint(320, 360));
}

// Two wide cameras: 1280x720, and 960x540 at 240 fps in NV12.
INSTANTIATE_TEST_SUITE_P(Cameras, VistrelWideCamera,
                         ::testing::Values("sim --size 1280x720", "sim --size 960x540 --fps 240 --format nv12"));

}  // namespace
