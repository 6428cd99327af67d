// Omnicheck's UART, USB and SD test end to end: the built program under termsim,
// the loop fixtures on COM2 and COM6, the media taken out and put back, driven
// through termctl; the frames counted in termsim's traffic of each port.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "temp_root.h"
#include "terminal_session.h"

namespace {

using testing_support::ProgramResult;

const char kFrameHex[] = "02 09 00 05 0D 02 03 DA 71";

class UartEndToEnd : public ::testing::Test {
 protected:
  // Frames the program sent on a port since termsim came up.
  size_t frames(const std::string& port) {
    ProgramResult r = terminal_.termsim({"traffic", port});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string sent;
    size_t start = 0;
    while (start < r.out.size()) {
      size_t end = r.out.find('\n', start);
      if (end == std::string::npos) end = r.out.size();
      const std::string line = r.out.substr(start, end - start);
      const size_t at = line.find(" program>peer");
      if (at != std::string::npos) sent += line.substr(at + 13);
      start = end + 1;
    }
    size_t count = 0;
    for (size_t at = sent.find(kFrameHex); at != std::string::npos; at = sent.find(kFrameHex, at + 1)) ++count;
    return count;
  }
  void click(int id) { ASSERT_TRUE(terminal_.click("Omnicheck", id)) << id; }
  void wait_text(int id, const std::string& text) {
    ASSERT_TRUE(terminal_.wait_text("Omnicheck", id, text)) << id << " reads " << terminal_.text("Omnicheck", id);
  }
  bool wait_log(const std::string& part) {
    return testing_support::eventually([&] { return terminal_.debug_log().find(part) != std::string::npos; },
                                       std::chrono::seconds(60), std::chrono::milliseconds(10));
  }
  std::vector<std::string> lines() { return terminal_.lines("Omnicheck", 1014); }

  // Until the port's label reads "테스트 오류", or more frames than `most` went out
  // (a test that never fails sends on); the frames sent.
  size_t wait_port_error(const std::string& port, int label, size_t most) {
    testing_support::eventually(
        [&] { return terminal_.text("Omnicheck", label) == "테스트 오류" || frames(port) > most; },
        std::chrono::seconds(60), std::chrono::milliseconds(20));
    return frames(port);
  }

  testing_support::TempRoot root_;
  testing_support::TerminalSession terminal_{root_.path()};
};

TEST_F(UartEndToEnd, PortsAndMediaUnderTheSimulatedTerminal) {
  ASSERT_TRUE(terminal_.up({"--com2", "uart-loop --after 3 --split", "--com6", "uart-loop --stray"}));
  ASSERT_TRUE(terminal_.start("Omnicheck"));
  ASSERT_TRUE(terminal_.wait_window("Omnicheck"));
  click(1004);
  wait_text(1034, "테스트를 시작합니다.");

  // COM2 answers the third frame in three pieces; the next tick ends the test.
  click(1030);
  wait_text(1034, "테스트 완료");
  EXPECT_EQ(frames("COM2"), 3u);
  // COM6 puts a stray byte before its first answer: the second frame matches.
  click(1031);
  wait_text(1035, "테스트 완료");
  EXPECT_EQ(frames("COM6"), 2u);
  // A fixture that never answers: ten frames, then the error.
  ASSERT_EQ(terminal_.termsim({"peer", "COM2", "uart-loop", "--never"}).status, 0);
  click(1030);
  wait_text(1034, "테스트 오류");
  EXPECT_EQ(frames("COM2"), 13u);

  // The stick out: ten tries, then the failure.
  ASSERT_EQ(terminal_.termsim({"media", "usb", "remove"}).status, 0);
  click(1032);
  wait_text(1037, "USB 인식 실패");
  // The card out, put back while the test looks for it.
  ASSERT_EQ(terminal_.termsim({"media", "sd", "remove"}).status, 0);
  click(1033);
  ASSERT_TRUE(wait_log("Can not found SDmemory\r\n"));
  ASSERT_EQ(terminal_.termsim({"media", "sd", "insert"}).status, 0);
  wait_text(1036, "테스트 완료");
  const std::string log = terminal_.debug_log();
  EXPECT_EQ(log.find("count : -1"), log.rfind("count : -1")) << "the card was found";

  click(1);
  ASSERT_TRUE(terminal_.wait_text("Omnicheck", 1004, "UART && USB && SD."));
  const std::vector<std::string> expected{"테스트 시작",
                                          "===================================================",
                                          " ",
                                          "5. UART, USB, SD Test",
                                          ">>오류가 발생하였습니다.",
                                          ">>오류내용은 아래와 같습니다.",
                                          "    혈당계쪽 통신 오류.",
                                          "    USB 오류.",
                                          " "};
  EXPECT_EQ(lines(), expected);
  EXPECT_NE(terminal_.debug_log().find("lParam : 0x406"), std::string::npos);
  click(1015);
  EXPECT_EQ(terminal_.wait_exit(), 0);
}

// COM2 silent: an SD test pressed while the port test waits, with the card out
// and with it in, leaves the port test its ten frames and its failure.
TEST_F(UartEndToEnd, AnSdTestLeavesAWaitingPortTestItsTenFrames) {
  ASSERT_TRUE(terminal_.up({"--com2", "uart-loop"}));
  ASSERT_TRUE(terminal_.start("Omnicheck", "0.25"));
  ASSERT_TRUE(terminal_.wait_window("Omnicheck"));
  click(1004);
  wait_text(1034, "테스트를 시작합니다.");
  // A pass first, so that a failure has a bit to clear.
  click(1030);
  wait_text(1034, "테스트 완료");
  ASSERT_EQ(frames("COM2"), 1u);
  ASSERT_EQ(terminal_.termsim({"peer", "COM2", "silent"}).status, 0);

  // The card out, pressed after the first frame.
  ASSERT_EQ(terminal_.termsim({"media", "sd", "remove"}).status, 0);
  click(1030);
  testing_support::eventually([&] { return frames("COM2") >= 2; }, std::chrono::seconds(60),
                              std::chrono::milliseconds(10));
  click(1033);
  wait_text(1036, "SD 인식 실패");
  EXPECT_EQ(wait_port_error("COM2", 1034, 1 + 12), 1u + 10u);
  EXPECT_EQ(terminal_.text("Omnicheck", 1034), "테스트 오류");

  // The card in, pressed right after the start: found at once ("count : 9").
  ASSERT_EQ(terminal_.termsim({"media", "sd", "insert"}).status, 0);
  click(1030);
  click(1033);
  wait_text(1036, "테스트 완료");
  EXPECT_EQ(wait_port_error("COM2", 1034, 11 + 12), 11u + 10u);
  EXPECT_EQ(terminal_.text("Omnicheck", 1034), "테스트 오류");
  const std::string log = terminal_.debug_log();
  EXPECT_NE(log.find("count : -1\r\n"), std::string::npos);
  EXPECT_NE(log.find("count : 9\r\n"), std::string::npos);

  click(1);
  ASSERT_TRUE(terminal_.wait_text("Omnicheck", 1004, "UART && USB && SD."));
  EXPECT_NE(terminal_.debug_log().find("lParam : 0x404"), std::string::npos) << "COM2's bit cleared, SD's set";
  const std::vector<std::string> report = lines();
  EXPECT_NE(std::find(report.begin(), report.end(), "    혈당계쪽 통신 오류."), report.end());
}

}  // namespace
