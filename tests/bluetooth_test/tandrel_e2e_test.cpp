// Tandrel under termsim with the module peer, driven through termctl like an
// operator: each button in turn, then what the labels read.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "eventually.h"
#include "temp_root.h"
#include "terminal_session.h"

namespace {

// Restarts one character past each hit, so overlapping occurrences are counted too.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every label the final checks read.
const std::vector<int> kLabels{1006, 1007, 1008, 1009, 1010, 1011, 1015};
// Each pair is a button and the label it turns OK. Zero means no label is awaited. Label 1007 is
// confirmed by the last button, not by 1001.
const std::vector<std::pair<int, int>> kSteps{{1000, 1006}, {1001, 0},    {1002, 1008}, {1003, 1009},
                                              {1004, 1010}, {1012, 1011}, {1014, 1015}, {1013, 1007}};

class TandrelEndToEnd : public ::testing::Test {
 protected:
  void start(const std::string& peer) {
    ASSERT_TRUE(terminal_.up({"--com3", peer}));
    ASSERT_TRUE(terminal_.start("Tandrel"));
    ASSERT_TRUE(terminal_.wait_window("Tandrel")) << "Tandrel did not come up";
    // The first label reads dashes until a reply confirms it, so this shows a fresh start.
    ASSERT_EQ(terminal_.text("Tandrel", 1006), "-----");
  }

  void click(int id) { EXPECT_TRUE(terminal_.click("Tandrel", id)) << id; }
  // Clicks each button; waits for the label each one confirms unless skipped.
  void clicks(int skip = 0) {
    for (auto [button, status] : kSteps) {
      click(button);
      // The rejected label is skipped, since it never turns OK and would only run out the 30 s
      // wait.
      if (status && status != skip) {
        EXPECT_TRUE(terminal_.wait_text("Tandrel", status, "OK", std::chrono::seconds(30))) << "label " << status;
      }
    }
  }
  void exit_program() {
    click(1005);
    EXPECT_EQ(terminal_.wait_exit(std::chrono::seconds(30)), 0);
  }

  testing_support::TempRoot root_;
  testing_support::TerminalSession terminal_{root_.path()};
};

TEST_F(TandrelEndToEnd, EverySettingReadsOkInTurn) {
  // Each peer mode gets a fresh start and a fresh shutdown. The noise run checks that the same
  // sequence still succeeds.
  for (const char* peer : {"bt-module", "bt-module --noise"}) {
    SCOPED_TRACE(peer);
    start(peer);
    clicks();
    for (int id : kLabels) EXPECT_EQ(terminal_.text("Tandrel", id), "OK") << id;
    exit_program();
    EXPECT_NE(terminal_.debug_log().find("Send data = "), std::string::npos);
    // The PIN must never reach the debug log, even though commands are sent and logged.
    EXPECT_EQ(terminal_.debug_log().find("6917"), std::string::npos);
    terminal_.down();
  }
}

TEST_F(TandrelEndToEnd, ARejectedSettingKeepsItsDashes) {
  const std::vector<std::pair<const char*, int>> cases{{"mux", 1007}, {"hdp", 1008},  {"ssp", 1009},
                                                       {"auth", 1010}, {"name", 1011}, {"config", 1015}};
  for (auto [name, rejected] : cases) {
    SCOPED_TRACE(name);
    start(std::string("bt-module --reject ") + name);
    clicks(rejected);
    if (rejected == 1007) {
      // Nothing on the screen tells that the listing was taken: a second reset's
      // READY frame, traced once taken, comes after it.
      click(1000);
      // Also stops waiting if the program exits, so the next assertion fails at once instead of
      // after the timeout.
      ASSERT_TRUE(testing_support::eventually(
          [&] { return count(terminal_.debug_log(), "--receiveList = READY.") >= 2 || !terminal_.running(); },
          std::chrono::seconds(30), std::chrono::milliseconds(20)))
          << terminal_.debug_log();
      ASSERT_TRUE(terminal_.running());
    }
    // Only the rejected label keeps its dashes; every other one must read OK.
    for (int id : kLabels) EXPECT_EQ(terminal_.text("Tandrel", id), id == rejected ? "-----" : "OK") << id;
    exit_program();
    terminal_.down();
  }
}

}  // namespace
