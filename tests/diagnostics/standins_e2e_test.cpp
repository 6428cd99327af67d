// The SD card's programs as Omnicheck starts them on termsim: the camera and
// Bluetooth-module programs from the main dialog, the FTP test program from the
// LAN test's start buttons. Each stand-in's window says what it stands in for
// (the FTP one its server and user, never the password); its Esc or close button
// ends it, and with it the wait: the dialog that started it is shown again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "temp_root.h"
#include "terminal_session.h"

namespace {

namespace fs = std::filesystem;
using testing_support::split;
using testing_support::TerminalSession;

constexpr const char* kPassword = "Pa55!word";

struct Start {
  const char* what;
  std::vector<std::pair<std::string, int>> clicks;  // Omnicheck's buttons, each when that window shows
  std::string name;         // the stand-in's program, window class and caption
  std::string says;         // a part of its line
  std::vector<std::string> close;
  std::string starter;      // the `termctl windows` line of the dialog shown again
};

class StandInsEndToEnd : public ::testing::Test {
 protected:
  // The visible windows as "program\tclass\tcaption".
  std::vector<std::string> visible() {
    std::vector<std::string> out;
    for (const std::string& line : split(terminal_.termctl({"windows"}).out, '\n')) {
      std::vector<std::string> f = split(line, '\t');
      if (f.size() == 5 && f[4] == "visible") out.push_back(f[1] + "\t" + f[2] + "\t" + f[3]);
    }
    return out;
  }
  bool wait_visible(const std::vector<std::string>& expected) {
    return testing_support::eventually([&] { return visible() == expected; }, TerminalSession::kLimit,
                                       std::chrono::milliseconds(20));
  }
  void write_settings(const std::string& text) {
    fs::create_directories(root_.path() / "Settings");
    const fs::path file = root_.path() / "Settings" / "suite.conf";
    std::ofstream(file, std::ios::binary) << text;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  }

  testing_support::TempRoot root_;
  TerminalSession terminal_{root_.path()};
};

TEST_F(StandInsEndToEnd, EachSaysWhatItIsAndItsCloseEndsTheWait) {
  write_settings(std::string("ftp_server=ftp-01.line.local\nftp_user=tester\nftp_password=") + kPassword + "\n");
  ASSERT_TRUE(terminal_.up());
  ASSERT_TRUE(terminal_.start("Omnicheck"));
  ASSERT_TRUE(terminal_.wait_window("Omnicheck"));
  const std::string main = "Omnicheck.exe\t#32770\tOmnicheck";
  const std::string lan = "Omnicheck.exe\t#32770\t";
  const std::string ftp_line =
      "This window stands in for the SD card's FTP test program (Ostrand.exe), which is not part of the suite. "
      "It was handed server ftp-01.line.local, user tester and a password (not shown).";
  const Start starts[] = {
      {"camera", {{main, 1005}}, "Lumivex", "stands in for the SD card's camera program (Lumivex.exe)",
       {"key", "Lumivex", "esc"}, main},
      {"Bluetooth module", {{main, 1006}}, "Brelwick", "stands in for the SD card's Bluetooth-module program (Brelwick.exe)",
       {"click", "Brelwick", "2"}, main},
      {"wired LAN", {{main, 1011}, {lan, 1052}}, "Ostrand", ftp_line, {"key", "Ostrand", "esc"}, lan},
      {"wireless LAN", {{lan, 1042}}, "Ostrand", ftp_line, {"click", "Ostrand", "2"}, lan},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(s.what);
    for (const auto& [shown, id] : s.clicks) {
      ASSERT_TRUE(wait_visible({shown})) << terminal_.termctl({"windows"}).out;
      ASSERT_TRUE(terminal_.click("Omnicheck", id)) << id;
    }
    const std::string window = s.name + ".exe\t" + s.name + "\t" + s.name;
    ASSERT_TRUE(wait_visible({window})) << terminal_.termctl({"windows"}).out;  // the starter hidden
    const testing_support::ProgramResult controls = terminal_.termctl({"controls", s.name});
    ASSERT_EQ(controls.status, 0) << controls.err;
    EXPECT_NE(controls.out.find("\n2\tbutton\t"), std::string::npos) << controls.out;
    EXPECT_NE(controls.out.find("\tClose\n"), std::string::npos) << controls.out;
    EXPECT_EQ(controls.out.find(kPassword), std::string::npos) << controls.out;
    const std::string line = terminal_.text(s.name, 100);
    EXPECT_NE(line.find(s.says), std::string::npos) << line;
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    ASSERT_EQ(terminal_.termctl(s.close).status, 0);
    EXPECT_TRUE(wait_visible({s.starter})) << terminal_.termctl({"windows"}).out;
  }
  EXPECT_EQ(terminal_.state()["led"], "off");
  ASSERT_TRUE(terminal_.click("Omnicheck", 2));  // ends the LAN test
  EXPECT_TRUE(wait_visible({main}));
  EXPECT_EQ(terminal_.termctl({"lines", "Omnicheck", "1014"}).out,
            "테스트 시작\n===================================================\n \n8. LAN Test\n");
  const std::string log = terminal_.debug_log();
  size_t ends = 0;
  for (size_t at = log.find("Process Killed\r\n"); at != std::string::npos; at = log.find("Process Killed\r\n", at + 1))
    ++ends;
  EXPECT_EQ(ends, 2u) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
}

}  // namespace
