// Omnicheck under termsim, driven through termctl and termsim: the start lines,
// each test from its button with its lines in the list, the colours by screenshot,
// the targets by tap and drag, the keys and switches by termsim, the LED blink in
// the driver's journal, and the camera stand-in with the main dialog hidden.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "eventually.h"
#include "screenshot.h"
#include "temp_root.h"
#include "terminal_session.h"

namespace {

using testing_support::colorref_at;
using testing_support::eventually;
using Lines = std::vector<std::string>;

const Lines kStart{"테스트 시작", "==================================================="};

Lines with_start(const Lines& more) {
  Lines all = kStart;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

class OmnicheckEndToEnd : public ::testing::Test {
 protected:
  // termsim up, then Omnicheck at the time scale; false if its window did not come
  // up with its start lines. The window shows before it has them (its
  // initialisation shows it first), so the lines are waited for.
  bool start(const std::string& scale = "1") {
    return terminal_.up() && terminal_.start("Omnicheck", scale) &&
           terminal_.wait_listed("Omnicheck.exe\t#32770\tOmnicheck\tvisible") &&
           terminal_.wait_output({"lines", "Omnicheck", "1014"}, "테스트 시작\n" + kStart[1] + "\n");
  }
  testing_support::ProgramResult termsim(const std::vector<std::string>& args) { return terminal_.termsim(args); }
  testing_support::ProgramResult termctl(const std::vector<std::string>& args) { return terminal_.termctl(args); }
  bool wait_output(const std::vector<std::string>& args, const std::string& expected) {
    return terminal_.wait_output(args, expected);
  }
  bool wait_windows(const std::string& part) { return terminal_.wait_listed(part); }
  Lines lines() { return terminal_.lines("Omnicheck", 1014); }
  // Screenshots until one passes the check.
  bool wait_screen(const std::function<bool(const QImage&)>& check) {
    return eventually(
        [&] {
          const QImage image = testing_support::screenshot(terminal_, "Omnicheck");
          return !image.isNull() && check(image);
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
  }
  int wait_exit() { return terminal_.wait_exit(); }

  testing_support::TempRoot root_;
  testing_support::TerminalSession terminal_{root_.path()};
};

// The exit button ends the dialog with code 1 (checked in process); InitInstance
// returns FALSE, so the program ends with exit code 0.
TEST_F(OmnicheckEndToEnd, StartsWithItsLinesAndExitsWithCodeZero) {
  ASSERT_TRUE(start());
  EXPECT_EQ(lines(), kStart);
  for (auto [id, enabled] : {std::pair{"1000", "0\n"}, {"1001", "0\n"}, {"1002", "1\n"}, {"1009", "1\n"},
                             {"1011", "1\n"}, {"1012", "1\n"}})
    EXPECT_EQ(termctl({"enabled", "Omnicheck", id}).out, enabled) << id;
  EXPECT_EQ(termctl({"text", "Omnicheck", "1001"}).out, "Serial && MAC \n");
  EXPECT_EQ(termctl({"text", "Omnicheck", "1015"}).out, "종  료..\n");
  // The "Empty." buttons take a click (that they change nothing is checked in process).
  for (const char* id : {"1012", "1007", "1013"})
    EXPECT_EQ(termctl({"click", "Omnicheck", id}).status, 0) << id;
  EXPECT_EQ(termctl({"click", "Omnicheck", "1015"}).status, 0);
  EXPECT_EQ(wait_exit(), 0);
}

TEST_F(OmnicheckEndToEnd, LcdColoursAndBarsOnTheScreen) {
  // A colour also moves on by itself after a period: stretched far beyond the test,
  // only the clicks move it, and each colour stays until it is photographed.
  ASSERT_TRUE(start("1000"));
  ASSERT_EQ(termctl({"click", "Omnicheck", "1002"}).status, 0);
  const unsigned colours[5] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x000000};
  for (int step = 0; step < 5; ++step) {
    EXPECT_TRUE(wait_screen([&](const QImage& s) {
      return s.width() == 1024 && s.height() == 600 && colorref_at(s, 10, 10) == colours[step] &&
             colorref_at(s, 1013, 300) == colours[step] && colorref_at(s, 500, 590) == colours[step];
    })) << "step " << step;
    ASSERT_EQ(termctl({"click", "Omnicheck", "1"}).status, 0);
  }
  const unsigned bars[8] = {0xFFFFFF, 0x00FFFF, 0xFFFF00, 0x00FF00, 0xFF00FF, 0x0000FF, 0xFF0000, 0x000000};
  EXPECT_TRUE(wait_screen([&](const QImage& s) {
    for (int k = 0; k < 8; ++k)
      if (colorref_at(s, 128 * k + 64, 100) != bars[k] || colorref_at(s, 128 * k + 64, 450) != bars[7 - k])
        return false;
    return true;
  }));
  ASSERT_EQ(termctl({"click", "Omnicheck", "2"}).status, 0);  // "Error" at the bars
  EXPECT_TRUE(wait_windows("#32770\tOmnicheck\tvisible"));
  Lines expected = with_start({" ", "1. LCD Test", ">>오류가 발생하였습니다.", ">>오류내용은 아래와 같습니다.",
                               "    ColorBar 표시 오류.", " "});
  EXPECT_TRUE(wait_output({"lines", "Omnicheck", "1014"}, [&] {
    std::string all;
    for (const auto& l : expected) all += l + "\n";
    return all;
  }()));
}

TEST_F(OmnicheckEndToEnd, TouchTargetsByTapAndDrag) {
  ASSERT_TRUE(start());
  ASSERT_EQ(termctl({"click", "Omnicheck", "1008"}).status, 0);
  ASSERT_TRUE(wait_output({"text", "Omnicheck", "1"}, "Skip\n"));
  // The first target drawn as a dashed outline on white.
  EXPECT_TRUE(wait_screen([](const QImage& s) {
    return colorref_at(s, 75, 75) == 0 && colorref_at(s, 100, 100) == 0xFFFFFF && colorref_at(s, 300, 300) == 0xFFFFFF;
  }));
  const char* taps[4][2] = {{"100", "100"}, {"100", "550"}, {"974", "550"}, {"974", "100"}};
  for (auto& t : taps) ASSERT_EQ(termctl({"tap", "Omnicheck", t[0], t[1]}).status, 0);
  EXPECT_TRUE(wait_output({"shown", "Omnicheck", "1"}, "0\n"));
  // The centre slides 6 pixels: it fails.
  ASSERT_EQ(termctl({"drag", "Omnicheck", "500", "290", "506", "290"}).status, 0);
  ASSERT_TRUE(wait_output({"shown", "Omnicheck", "1"}, "1\n"));
  EXPECT_EQ(termctl({"text", "Omnicheck", "1"}).out, "OK\n");
  ASSERT_EQ(termctl({"click", "Omnicheck", "1"}).status, 0);
  EXPECT_TRUE(wait_windows("#32770\tOmnicheck\tvisible"));
  Lines expected = with_start({" ", "2. Touch Test", ">>오류가 발생하였습니다.", ">>오류내용은 아래와 같습니다.",
                               "    중간 오류.", " "});
  std::string all;
  for (const auto& l : expected) all += l + "\n";
  EXPECT_TRUE(wait_output({"lines", "Omnicheck", "1014"}, all)) << termctl({"lines", "Omnicheck", "1014"}).out;
}

// The `termsim calls SCM1` lines as (seconds, rest).
std::vector<std::pair<double, std::string>> calls_of(const std::string& text) {
  std::vector<std::pair<double, std::string>> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto space = line.find(' ');
    out.emplace_back(std::stod(line.substr(0, space)), line.substr(space + 1));
  }
  return out;
}

TEST_F(OmnicheckEndToEnd, KeysSwitchesAndTheLedBlink) {
  ASSERT_TRUE(start());
  ASSERT_EQ(termctl({"click", "Omnicheck", "1003"}).status, 0);
  ASSERT_TRUE(wait_output({"enabled", "Omnicheck", "1023"}, "0\n"));
  const std::pair<const char*, const char*> keys[] = {{"home", "1021"},   {"call", "1022"},
                                                      {"measure", "1024"}, {"emergency", "1025"},
                                                      {"volume-up", "1026"}, {"volume-down", "1027"}};
  for (auto [key, box] : keys) {
    ASSERT_EQ(termsim({"key", key}).status, 0) << key;
    EXPECT_TRUE(wait_output({"check", "Omnicheck", box}, "1\n")) << key;
  }
  ASSERT_EQ(termsim({"press", "exhaust"}).status, 0);
  EXPECT_TRUE(wait_output({"check", "Omnicheck", "1028"}, "1\n"));
  ASSERT_EQ(termsim({"press", "gm-switch"}).status, 0);
  EXPECT_TRUE(wait_output({"check", "Omnicheck", "1029"}, "1\n"));
  EXPECT_EQ(termctl({"check", "Omnicheck", "1023"}).out, "0\n");

  ASSERT_EQ(termctl({"click", "Omnicheck", "1058"}).status, 0);
  std::vector<std::pair<double, std::string>> calls;
  eventually([&] { return (calls = calls_of(termsim({"calls", "SCM1"}).out)).size() >= 4; }, std::chrono::seconds(60),
             std::chrono::milliseconds(100));
  ASSERT_EQ(calls.size(), 4u) << termsim({"calls", "SCM1"}).out;
  const char* expected[] = {"0x1001 in=0 - status=0", "0x1002 in=0 - status=0", "0x1001 in=0 - status=0",
                            "0x1002 in=0 - status=0"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].second, expected[i]) << i;
    if (i > 0) {
      EXPECT_GE(calls[i].first - calls[i - 1].first, 0.99) << i;
    }
  }
  ASSERT_EQ(termctl({"click", "Omnicheck", "1054"}).status, 0);
  ASSERT_EQ(termctl({"click", "Omnicheck", "1"}).status, 0);
  EXPECT_TRUE(wait_windows("#32770\tOmnicheck\tvisible"));
  std::string all;
  for (const auto& l : with_start({" ", "3. Key Test", ">>정상적으로 동작합니다.", " "})) all += l + "\n";
  EXPECT_TRUE(wait_output({"lines", "Omnicheck", "1014"}, all)) << termctl({"lines", "Omnicheck", "1014"}).out;
}

TEST_F(OmnicheckEndToEnd, TheCameraStandInRunsWithTheMainDialogHidden) {
  ASSERT_TRUE(start());
  ASSERT_EQ(termctl({"click", "Omnicheck", "1005"}).status, 0);
  ASSERT_TRUE(wait_windows("Lumivex.exe\tLumivex\tLumivex\tvisible"));
  EXPECT_TRUE(wait_windows("Omnicheck.exe\t#32770\tOmnicheck\thidden"));
  ASSERT_EQ(termctl({"post", "Lumivex", "16", "0", "0"}).status, 0);  // WM_CLOSE
  EXPECT_TRUE(wait_windows("Omnicheck.exe\t#32770\tOmnicheck\tvisible"));
  EXPECT_EQ(termctl({"windows"}).out.find("Lumivex"), std::string::npos);
  EXPECT_EQ(lines(), kStart);
}

}  // namespace
