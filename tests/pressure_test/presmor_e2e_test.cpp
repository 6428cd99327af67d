// Presmor under termsim with each meter on COM6, read and clicked through termctl.
#include <gtest/gtest.h>

#include <string>

#include "temp_root.h"
#include "terminal_session.h"

namespace {

class PresmorEndToEnd : public ::testing::Test {
 protected:
  // Brings the terminal up with `com6` on the port and starts the installed
  // program with its timers at `scale`.
  void start(const std::string& com6, const std::string& scale = "1") {
    ASSERT_TRUE(terminal_.up({"--com6", com6}));
    ASSERT_TRUE(terminal_.start("Presmor", scale));
    ASSERT_TRUE(terminal_.wait_window("Presmor")) << "Presmor did not come up";
  }

  bool wait_text(const std::string& text) {
    bool shown = terminal_.wait_text("Presmor", 1000, text);
    EXPECT_TRUE(shown) << "last text: " << terminal_.text("Presmor", 1000);
    return shown;
  }

  testing_support::TempRoot root_;
  testing_support::TerminalSession terminal_{root_.path()};
};

TEST_F(PresmorEndToEnd, EachMeterConnectsMeasuresAndSeesTheExhaustButton) {
  struct Case {
    const char* peer;
    const char* connected;
    const char* result;
  };
  const Case cases[] = {
      {"and --result 128,84,66", "AND혈압계와 연결 되었습니다.\n시작버튼을 눌러 측정을 시작하세요.",
       "측정완료\n(수축기 : 128, 이완기 : 84, 맥박 : 66)"},
      {"jenex --result 128,84,66", "시작 버튼을 눌러 테스트를 시작하세요.", "이완기 : 84수축기 : 128맥박 : 66 \n측정완료"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    start(c.peer);
    ASSERT_TRUE(wait_text(c.connected));
    ASSERT_TRUE(terminal_.click("Presmor", 1002));
    ASSERT_TRUE(wait_text(c.result));
    ASSERT_EQ(terminal_.termsim({"press", "exhaust"}).status, 0);
    ASSERT_TRUE(wait_text("배기버튼이 눌렸습니다."));
    EXPECT_NE(terminal_.termsim({"state"}).out.find("bp_connector: on"), std::string::npos);
    ASSERT_TRUE(terminal_.click("Presmor", 1003));
    EXPECT_EQ(terminal_.wait_exit(), 0);
    EXPECT_NE(terminal_.termsim({"state"}).out.find("bp_connector: off"), std::string::npos);
    terminal_.down();
  }
}

TEST_F(PresmorEndToEnd, SilentMeterEndsInTheFailureText) {
  start("silent", "0.3");
  ASSERT_TRUE(wait_text("혈압계 연결이 되어있지 않습니다.\n실패"));
  // Five A&D frames of 9 bytes and five Jenex frames of 11, nothing more.
  std::string traffic = terminal_.termsim({"traffic", "COM6"}).out;
  size_t bytes = 0;
  for (size_t at = traffic.find("program>peer"); at != std::string::npos; at = traffic.find("program>peer", at + 1)) {
    size_t end = traffic.find('\n', at);
    std::string line = traffic.substr(at, end == std::string::npos ? std::string::npos : end - at);
    bytes += (line.size() - std::string("program>peer").size()) / 3;  // " XX" per byte
  }
  EXPECT_EQ(bytes, 100u) << traffic;
}

}  // namespace
