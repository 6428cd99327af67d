// A Qt program's automation endpoint, through termctl: listings, texts, clicks,
// taps, keys, screenshots, hide and show, and a click that ends the program.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_root.h"
#include "terminal_session.h"

namespace {

using testing_support::split;
using testing_support::TerminalSession;

class QtAutomation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs the helper with Qt's offscreen platform.
    ASSERT_TRUE(terminal_.start_path(testing_support::helper_path("user_qt_qt_window"), {"QT_QPA_PLATFORM=offscreen"}));
    ASSERT_TRUE(terminal_.wait_window("Qt helper 창"));
    // termctl addresses the program by its pid.
    prog_ = std::to_string(terminal_.pid());
  }

  testing_support::ProgramResult ctl(std::vector<std::string> args) {
    // Inserts the program id after the verb: {"text","countButton"} becomes
    // {"text",pid,"countButton"}.
    args.insert(args.begin() + 1, prog_);
    return terminal_.termctl(args);
  }
  bool wait(const std::string& name, const std::string& text) { return ctl({"wait", name, text}).status == 0; }
  // The first row of the controls listing is the window itself, split on tabs.
  std::vector<std::string> window_row() { return split(split(ctl({"controls"}).out, '\n').at(0), '\t'); }

  testing_support::TempRoot root_;
  TerminalSession terminal_{root_.path()};
  std::string prog_;
};

TEST_F(QtAutomation, ListsTheWindowAndItsControlsButThePlane) {
  EXPECT_EQ(terminal_.termctl({"windows"}).out, prog_ + "\tuser_qt_qt_window\tQDialog\tQt helper 창\tvisible\n");

  auto controls = ctl({"controls"});
  ASSERT_EQ(controls.status, 0) << controls.err;
  auto rows = split(controls.out, '\n');
  // Seven rows: the window and six controls. The marked plane and the label inside it are left
  // out.
  ASSERT_EQ(rows.size(), 7u) << controls.out;
  auto window = split(rows[0], '\t');
  ASSERT_EQ(window.size(), 6u) << rows[0];
  EXPECT_EQ(window[0], "helperWindow");
  EXPECT_EQ(window[1], "window");
  EXPECT_EQ(window[3], "visible maximized");
  EXPECT_EQ(window[5], "Qt helper 창");
  const auto rect = split(window[2], ' ');
  ASSERT_EQ(rect.size(), 4u);
  // Field 2 of the rectangle is its width, which is over 400 once maximized.
  EXPECT_GT(std::stoi(rect[2]), 400) << "maximized past its own size";
  // Controls without their own font report the window's point size. The count button reports its
  // own 14.
  const std::string points = window[4];
  const std::vector<std::string> expected = {
      "countButton\tQPushButton\t10 60 100 40\tvisible\t14\tCount 0",
      "quitButton\tQPushButton\t10 10 100 40\tvisible\t" + points + "\tQuit",
      "statusLabel\tQLabel\t10 110 200 30\tvisible\t" + points + "\t준비\\tnow",
      "hiddenLabel\tQLabel\t10 150 200 30\thidden\t" + points + "\tHidden",
      "offButton\tQPushButton\t120 10 100 40\tvisible disabled\t" + points + "\tOff",
      "hiddenButton\tQPushButton\t120 60 100 40\thidden\t" + points + "\tUnseen",
  };
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i + 1], expected[i]);
}

TEST_F(QtAutomation, ReadsTextsAndStatesByObjectName) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // Status 2 means no such control, which includes the plane and its label. Status 1 means the
  // control refuses the action.
  const Case cases[] = {
      {{"text", "countButton"}, 0, "Count 0\n"},
      {{"text", "statusLabel"}, 0, "준비\tnow\n"},
      {{"shown", "statusLabel"}, 0, "1\n"},
      {{"shown", "hiddenLabel"}, 0, "0\n"},
      {{"enabled", "quitButton"}, 0, "1\n"},
      {{"text", "noSuchControl"}, 2, ""},
      {{"text", "markedPlane"}, 2, ""},
      {{"text", "planeLabel"}, 2, ""},
      {{"click", "statusLabel"}, 1, ""},
      {{"check", "countButton"}, 1, ""},
  };
  for (const auto& c : cases) {
    auto r = ctl(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
  }
}

TEST_F(QtAutomation, ClickTapAndKeyReachTheButton) {
  ASSERT_EQ(ctl({"click", "countButton"}).status, 0);
  EXPECT_TRUE(wait("countButton", "Count 1"));
  // Taps use window coordinates. The point 60,80 lies inside the count button at 10,60,100,40.
  ASSERT_EQ(ctl({"tap", "60", "80"}).status, 0);  // inside the count button
  EXPECT_TRUE(wait("countButton", "Count 2"));
  // The plane covers 200..250, so the tap lands on the window, and Enter then triggers the default
  // count button.
  ASSERT_EQ(ctl({"tap", "225", "225"}).status, 0);  // on the plane: the window's
  ASSERT_EQ(ctl({"key", "enter"}).status, 0);       // the default button
  EXPECT_TRUE(wait("countButton", "Count 3"));
  // Points outside the window give status 2.
  EXPECT_EQ(ctl({"tap", "-1", "5"}).status, 2);
  EXPECT_EQ(ctl({"tap", "100000", "5"}).status, 2);
}

// As under a finger, a disabled or hidden button takes no click; termctl says so.
TEST_F(QtAutomation, ADisabledOrHiddenButtonTakesNoClick) {
  const std::pair<const char*, const char*> cases[] = {
      {"offButton", "termctl: control offButton is disabled; not clicked\n"},
      {"hiddenButton", "termctl: control hiddenButton is hidden; not clicked\n"},
  };
  for (const auto& [name, said] : cases) {
    auto r = ctl({"click", name});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, said);
  }
  // A click after them comes after anything they might have queued.
  ASSERT_EQ(ctl({"click", "countButton"}).status, 0);
  EXPECT_TRUE(wait("countButton", "Count 1"));
  // The status label is unchanged, so neither refused button's handler ran.
  EXPECT_EQ(ctl({"text", "statusLabel"}).out, "준비\tnow\n");
}

TEST_F(QtAutomation, ScreenshotIsTheWindowWithThePlane) {
  const auto file = root_.path() / "shot.png";
  ASSERT_EQ(ctl({"screenshot", file.string()}).status, 0);
  const auto rect = split(window_row().at(2), ' ');
  QImage shot(QString::fromStdString(file.string()), "PNG");
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.width(), std::stoi(rect.at(2)));
  EXPECT_EQ(shot.height(), std::stoi(rect.at(3)));
  // The point 225,225 lies inside the red plane, while 300,100 is outside it.
  EXPECT_EQ(QColor(shot.pixel(225, 225)), QColor(Qt::red));
  EXPECT_NE(QColor(shot.pixel(300, 100)), QColor(Qt::red));
}

TEST_F(QtAutomation, HideAndShowKeepTheWindowState) {
  // Status 2 because no window is hidden yet.
  EXPECT_EQ(ctl({"show"}).status, 2);  // nothing hidden yet
  ASSERT_EQ(ctl({"hide"}).status, 0);
  EXPECT_NE(terminal_.termctl({"windows"}).out.find("Qt helper 창\thidden"), std::string::npos);
  EXPECT_EQ(ctl({"controls"}).status, 2);  // no visible window
  EXPECT_EQ(ctl({"hide"}).status, 2);
  ASSERT_EQ(ctl({"show"}).status, 0);
  // The window is still maximized after being hidden and shown.
  EXPECT_EQ(window_row().at(3), "visible maximized");
  EXPECT_EQ(ctl({"text", "countButton"}).out, "Count 0\n");
}

TEST_F(QtAutomation, AClickThatEndsTheProgramIsAnswered) {
  auto r = ctl({"click", "quitButton"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(terminal_.wait_exit(), 0);
  // After the exit, the program's automation socket is gone.
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "run" / "ui" / (prog_ + ".sock")));
}

}  // namespace
