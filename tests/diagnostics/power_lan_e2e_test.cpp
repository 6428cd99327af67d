// The power and backlight test and the LAN test end to end: the built Omnicheck
// under termsim, driven through termctl; the power events from termsim, the
// backlight and the LED as the simulated drivers took them, the FTP stand-in's record.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "file_text.h"
#include "temp_root.h"
#include "terminal_session.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TerminalSession;

const std::string kStartLines = "테스트 시작\n===================================================\n";

// Polls until done() holds (bounded).
bool poll(const std::function<bool()>& done) {
  return testing_support::eventually(done, std::chrono::seconds(60), std::chrono::milliseconds(20));
}

class PowerLanEndToEnd : public ::testing::Test {
 protected:
  std::map<std::string, std::string> state() { return terminal_.state(); }
  bool wait_state(const std::string& key, const std::string& value) {
    return poll([&] { return state()[key] == value; });
  }
  bool wait_lines(const std::string& lines) {
    return poll([&] { return terminal_.termctl({"lines", "Omnicheck", "1014"}).out == kStartLines + lines; });
  }
  bool shown(const std::string& listed) { return terminal_.termctl({"windows"}).out.find(listed) != std::string::npos; }
  void start_omnicheck() {
    ASSERT_TRUE(terminal_.up());
    ASSERT_TRUE(terminal_.start("Omnicheck"));
    ASSERT_TRUE(terminal_.wait_window("Omnicheck"));
  }

  testing_support::TempRoot root_;
  TerminalSession terminal_{root_.path()};
};

// Clicking 1010 opens the power test, which shows its start text in label 1049; the power events
// and backlight buttons below all act on that dialog.
TEST_F(PowerLanEndToEnd, PowerTextsAndBacklightStepsThroughTheDrivers) {
  start_omnicheck();
  // Waiting for the start text makes sure the dialog is up before its brightness label is read.
  ASSERT_TRUE(terminal_.click("Omnicheck", 1010));
  ASSERT_TRUE(terminal_.wait_text("Omnicheck", 1049, "테스트를 시작합니다."));
  EXPECT_EQ(terminal_.text("Omnicheck", 1050), "현재 밝기 :  ");
  // Each termsim command is paired with the text label 1049 must show after it. The order matters,
  // because each wait only looks for the newest text.
  const std::pair<std::vector<std::string>, const char*> events[] = {
      {{"power", "on"}, "외부전원이 켜졌습니다."},
      {{"power", "off"}, "외부전원이 꺼졌습니다."},
      {{"battery-warning"}, "배터리에 오류가 발생하였습니다."},
  };
  for (const auto& [command, text] : events) {
    // Exit status 0 means termsim accepted the event; the command's name is printed on failure.
    ASSERT_EQ(terminal_.termsim(command).status, 0) << command[0];
    EXPECT_TRUE(terminal_.wait_text("Omnicheck", 1049, text)) << terminal_.text("Omnicheck", 1049);
  }
  // The three power events alone must not reach the backlight driver.
  EXPECT_EQ(state()["backlight_calls"], "0");
  // Each entry is the button clicked and the backlight driver's input after that click. 1047
  // raises the first value by one and 1048 lowers it: 30, 29, 28, 29, 30, then 30 again, because a
  // 1047 press at 30 leaves it there. Each press still makes one driver call.
  const std::pair<int, const char*> steps[] = {{1047, "30 31 0"}, {1048, "29 30 0"}, {1048, "28 29 0"},
                                               {1047, "29 30 0"}, {1047, "30 31 0"}, {1047, "30 31 0"}};
  // Counts clicks. Each click must raise backlight_calls by exactly one, even the last press,
  // which does not change the value.
  int calls = 0;
  for (const auto& [button, input] : steps) {
    ASSERT_TRUE(terminal_.click("Omnicheck", button));
    ++calls;
    // Waiting for the call count before reading the input makes the input read belong to this
    // click.
    ASSERT_TRUE(wait_state("backlight_calls", std::to_string(calls))) << calls;
    EXPECT_EQ(state()["backlight_input"], input) << calls;
  }
  // 31 is the second field of the last input, "30 31 0".
  EXPECT_EQ(terminal_.text("Omnicheck", 1050), "현재 밝기 : 31");
  // The PWM1 journal must hold one line per click, and each line carries the same code and in=12.
  std::istringstream journal(terminal_.termsim({"calls", "PWM1"}).out);
  int listed = 0;
  for (std::string line; std::getline(journal, line); ++listed)
    EXPECT_NE(line.find(" 0x220FA8 in=12 "), std::string::npos) << line;
  EXPECT_EQ(listed, calls);
  // In Windows, 1 is IDOK. It ends the test after buttons 1045, 1054 and 1051.
  for (int button : {1045, 1054, 1051, 1}) ASSERT_TRUE(terminal_.click("Omnicheck", button));
  EXPECT_TRUE(wait_lines(" \n6. Power && Backlight Test\n>>정상적으로 동작합니다.\n \n"))
      << terminal_.termctl({"lines", "Omnicheck", "1014"}).out;
  // The main dialog traces message 0xfdb with the power test's number 6 and the report 0x607.
  EXPECT_NE(terminal_.debug_log().find("WindowProc message: 0xfdb wParam : 0x6, lParam : 0x607\r\n"),
            std::string::npos);
}

// The process id of the FTP stand-in started from the root's SD card, or -1.
pid_t ftp_standin(const fs::path& root) {
  // Every numeric directory of /proc is a process. Other entries are skipped by the name check
  // below.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string first;
    // A process's cmdline is NUL-separated, so reading up to the first NUL gives its program path.
    std::getline(in, first, '\0');
    if (first.rfind(root.string(), 0) == 0 && first.size() > 11 && first.ends_with("/Ostrand.exe"))
      return static_cast<pid_t>(std::stol(name));
  }
  // Returning -1 when no process matches makes the poll below keep waiting.
  return -1;
}

TEST_F(PowerLanEndToEnd, TheWirelessStartRunsTheFtpStandInWithTheLedLit) {
  start_omnicheck();
  // Button 1011 opens the LAN test, and its button 1042 shows the start caption once the dialog is
  // up.
  ASSERT_TRUE(terminal_.click("Omnicheck", 1011));
  ASSERT_TRUE(terminal_.wait_text("Omnicheck", 1042, "시 작"));
  // #32770 is the Windows dialog class. The main dialog, titled Omnicheck, is hidden while the LAN
  // dialog is shown.
  EXPECT_TRUE(shown("Omnicheck.exe\t#32770\tOmnicheck\thidden"));
  ASSERT_TRUE(terminal_.click("Omnicheck", 1042));
  const fs::path record = root_.path() / "run" / "Ostrand.exe.record";
  ASSERT_TRUE(poll([&] { return testing_support::file_text(record) == "ran fields=3\n"; }))
      << testing_support::file_text(record);
  EXPECT_TRUE(wait_state("led", "on"));
  pid_t standin = -1;
  // The lambda stores the found pid in standin, which the poll leaves set for kill below.
  ASSERT_TRUE(poll([&] { return (standin = ftp_standin(root_.path())) > 0; }));
  EXPECT_FALSE(shown("Omnicheck.exe\t#32770\tOmnicheck\tvisible") || shown("Omnicheck.exe\t#32770\t\tvisible"))
      << "both dialogs hidden";
  ASSERT_EQ(kill(standin, SIGTERM), 0);
  EXPECT_TRUE(wait_state("led", "off"));
  ASSERT_TRUE(poll([&] { return shown("Omnicheck.exe\t#32770\t\tvisible"); }));
  std::istringstream journal(terminal_.termsim({"calls", "SCM1"}).out);
  std::vector<std::string> calls;
  // Drops the text up to the first space of each line. A line without a space is kept whole,
  // because npos + 1 wraps to 0.
  for (std::string line; std::getline(journal, line);) calls.push_back(line.substr(line.find(' ') + 1));
  // Exactly two SCM1 calls, 0x1001 then 0x1002, each with one zero byte in and status 0.
  EXPECT_EQ(calls, (std::vector<std::string>{"0x1001 in=1 00 status=0", "0x1002 in=1 00 status=0"}));
  // 2 is IDCANCEL in Windows. Closing this way leaves only the section title, with no verdict line
  // after it.
  ASSERT_TRUE(terminal_.click("Omnicheck", 2));
  EXPECT_TRUE(wait_lines(" \n8. LAN Test\n")) << terminal_.termctl({"lines", "Omnicheck", "1014"}).out;
  EXPECT_TRUE(shown("Omnicheck.exe\t#32770\tOmnicheck\tvisible"));
  const std::string log = terminal_.debug_log();
  EXPECT_NE(log.find("Process Killed\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("8539"), std::string::npos) << log;
  EXPECT_EQ(log.find("ZK805"), std::string::npos) << log;
}

}  // namespace
