// The stand-ins of the outside programs as the suite starts them: each shows a
// window that says what it stands in for until it is closed or its time is up,
// the FTP test program shows its server and user, never its password, and records
// only the shape of its argument string; and the port-test fixture answers
// through the terminal's port.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "eventually.h"
#include "file_text.h"
#include "program_end.h"
#include "terminal_fixture.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using sim_testing::TerminalTest;
using namespace std::chrono_literals;

// Starts a program of the terminal the way the suite does; the handle, or null.
HANDLE start(const wchar_t* path, const wchar_t* command_line) {
  // The command line is copied into a writable buffer because CreateProcess may write into the
  // buffer it is given.
  std::wstring line = command_line ? command_line : L"";
  PROCESS_INFORMATION pi{};
  STARTUPINFO si{};
  si.cb = sizeof si;
  // A null command_line passes no command line at all, rather than an empty one.
  if (!CreateProcess(path, command_line ? line.data() : nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &si, &pi))
    return nullptr;
  // Only the process handle is kept. The caller owns it and must close it after waiting.
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

class ExitAfter {
 public:
  explicit ExitAfter(const char* seconds) {
    if (seconds)
      setenv("TERMSIM_EXIT_AFTER", seconds, 1);
    else
      unsetenv("TERMSIM_EXIT_AFTER");
  }
  // Always unsets on destruction, so the next test never inherits a time limit.
  ~ExitAfter() { unsetenv("TERMSIM_EXIT_AFTER"); }
};

TEST_F(TerminalTest, FtpStandInRecordsTheFieldCountAndNeverTheString) {
  up();
  ExitAfter now("0");
  // The two argument strings have three and two '$'-separated fields. The record must list those
  // counts in launch order and nothing from the strings themselves.
  for (const wchar_t* line : {L"server$ZK805$8539", L"server$ZK805"}) {
    HANDLE process = start(L"\\SDMemory\\Ostrand.exe", line);
    ASSERT_NE(process, nullptr) << GetLastError();
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
    CloseHandle(process);
  }
  EXPECT_EQ(testing_support::file_text(root_.path() / "run" / "Ostrand.exe.record"), "ran fields=3\nran fields=2\n");
  // Every regular file under run is searched, so the values after the server are caught in
  // whatever file they might land in.
  for (const auto& entry : fs::recursive_directory_iterator(root_.path() / "run")) {
    if (!entry.is_regular_file()) continue;
    std::string text = testing_support::file_text(entry.path());
    EXPECT_EQ(text.find("8539"), std::string::npos) << entry.path();
    EXPECT_EQ(text.find("ZK805"), std::string::npos) << entry.path();
  }
}

// Polls FindWindow every 20 ms for up to 30 s. It returns the last result, which is null when the
// time runs out.
HWND wait_for_window(const wchar_t* class_name) {
  HWND window = nullptr;
  testing_support::eventually([&] { return (window = FindWindow(class_name, nullptr)) != nullptr; }, 30s, 20ms);
  return window;
}

TEST_F(TerminalTest, CameraStandInShowsItsWindowUntilClosed) {
  up();
  ExitAfter never(nullptr);
  HANDLE process = start(L"\\SDMemory\\Lumivex.exe", nullptr);
  ASSERT_NE(process, nullptr) << GetLastError();
  HWND window = wait_for_window(L"Lumivex");
  ASSERT_NE(window, nullptr);
  // A zero timeout only checks that the process is still running while its window is up.
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(PostMessage(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
  CloseHandle(process);
}

struct StandIn {
  const wchar_t* path;
  const wchar_t* command_line;  // or null
  std::string name;             // program and window class
  std::string says;             // a part of its line
};

// The FTP entry is handed a password in its argument string, and its expected line says only that
// a password was given.
const StandIn kStandIns[] = {
    {L"\\NANDFlash\\Quarrow\\Corvane.exe", nullptr, "Corvane", "stands in for the basic test (Corvane.exe)"},
    {L"\\SDMemory\\Lumivex.exe", nullptr, "Lumivex", "stands in for the SD card's camera program (Lumivex.exe)"},
    {L"\\SDMemory\\Tandrel\\Brelwick.exe", nullptr, "Brelwick",
     "stands in for the SD card's Bluetooth-module program (Brelwick.exe)"},
    {L"\\SDMemory\\Ostrand.exe", L"ftp-01.line.local$tester$Pa55!word", "Ostrand",
     "stands in for the SD card's FTP test program (Ostrand.exe), which is not part of the suite. It was handed "
     "server ftp-01.line.local, user tester and a password (not shown)."},
};

// Each stand-in a person meets says what it is and closes by its button, Esc or
// the caption's close box.
TEST_F(TerminalTest, StandInsShowWhatTheyAreAndClose) {
  up();
  ExitAfter never(nullptr);
  for (const StandIn& s : kStandIns) {
    for (std::vector<std::string> close : {std::vector<std::string>{"key", s.name, "esc"},
                                           std::vector<std::string>{"click", s.name, "2"},
                                           std::vector<std::string>{"tap", s.name, "1010", "13"}}) {
      SCOPED_TRACE(s.name + " " + close[0]);
      HANDLE process = start(s.path, s.command_line);
      ASSERT_NE(process, nullptr) << GetLastError();
      ASSERT_TRUE(terminal_.wait_window(s.name));
      EXPECT_NE(terminal_.termctl({"windows"}).out.find("\t" + s.name + "\t" + s.name + "\tvisible"),
                std::string::npos);
      testing_support::ProgramResult controls = terminal_.termctl({"controls", s.name});
      ASSERT_EQ(controls.status, 0) << controls.err;
      // rfind at position 0 tests that the listing starts with this row, so the window itself
      // comes first, with its top at 26.
      EXPECT_EQ(controls.out.rfind(s.name + "\twindow\t0 26 1024 574\t", 0), 0u) << "captioned: " << controls.out;
      // Control 100 is the static line read below, and control 2 is the Close button that the
      // "click … 2" way presses.
      EXPECT_NE(controls.out.find("\n100\tstatic\t"), std::string::npos) << controls.out;
      EXPECT_NE(controls.out.find("\n2\tbutton\t"), std::string::npos) << controls.out;
      EXPECT_NE(controls.out.find("\tClose\n"), std::string::npos) << controls.out;
      // The password from the argument string must not show in any control's text.
      EXPECT_EQ(controls.out.find("Pa55!word"), std::string::npos) << controls.out;
      const std::string line = terminal_.text(s.name, 100);
      EXPECT_NE(line.find(s.says), std::string::npos) << line;
      EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);
      ASSERT_EQ(terminal_.termctl(close).status, 0);
      EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
      CloseHandle(process);
    }
  }
}

// What the FTP stand-in says of an argument string of another shape: never a
// field after the user.
TEST_F(TerminalTest, FtpStandInShowsTheServerAndUserOfAnyArgument) {
  up();
  ExitAfter never(nullptr);
  // The number of fields past the user is counted, not shown. With four fields, the server and
  // user are named and 4 − 2 gives "2 more fields".
  const std::pair<const wchar_t*, const char*> cases[] = {
      {nullptr, "It was handed no argument."},
      {L"10.0.0.7", "It was handed server 10.0.0.7."},
      {L"10.0.0.7$tester", "It was handed server 10.0.0.7, user tester."},
      {L"10.0.0.7$tester$Pa55!word$Extra5ecret",
       "It was handed server 10.0.0.7, user tester and 2 more fields (not shown)."},
  };
  for (const auto& [command_line, says] : cases) {
    SCOPED_TRACE(says);
    HANDLE process = start(L"\\SDMemory\\Ostrand.exe", command_line);
    ASSERT_NE(process, nullptr) << GetLastError();
    ASSERT_TRUE(terminal_.wait_window("Ostrand"));
    const std::string line = terminal_.text("Ostrand", 100);
    // ends_with makes sure the argument sentence comes straight after the fixed text and that
    // nothing follows it.
    EXPECT_TRUE(line.ends_with(std::string("not part of the suite. ") + says)) << line;
    ASSERT_EQ(terminal_.termctl({"key", "Ostrand", "esc"}).status, 0);
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
    CloseHandle(process);
  }
}

// The setting that ends the stand-ins by themselves is the one `up --help` names.
TEST_F(TerminalTest, StandInsEndWhenTheirTimeIsUp) {
  const testing_support::ProgramResult help = termsim({"up", "--help"});
  EXPECT_NE(help.out.find("TERMSIM_EXIT_AFTER=SECONDS"), std::string::npos) << help.out;
  up();
  ExitAfter soon("0.3");
  for (const StandIn& s : kStandIns) {
    SCOPED_TRACE(s.name);
    HANDLE process = start(s.path, s.command_line);
    ASSERT_NE(process, nullptr) << GetLastError();
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
    CloseHandle(process);
  }
}

TEST_F(TerminalTest, PortFixtureAnswersThroughTheTerminal) {
  // Port COM6 is attached to the uart-loop fixture with the words given here, and state echoes
  // those words back.
  up({"--com6", "uart-loop --after 2"});
  // The test plays the program side of the port, opened as the file under dev at 115200 baud.
  testing_support::ProgramEnd program(root_.path() / "dev" / "COM6", B115200);
  ASSERT_TRUE(program.ok());
  const std::vector<uint8_t> frame{0x02, 0x09, 0x00, 0x05, 0x0D, 0x02, 0x03, 0xDA, 0x71};
  // The same frame goes out twice before the reply is read.
  ASSERT_TRUE(program.write_bytes(frame));
  ASSERT_TRUE(program.write_bytes(frame));
  // 19 is the length of "UART Test Complete.": 4 + 1 + 4 + 1 + 9.
  const std::string got = program.read_bytes(19, 30s);
  EXPECT_EQ(got, "UART Test Complete.");
  // The traffic log records both directions, each labelled with its sender.
  auto traffic = termsim({"traffic", "COM6"});
  ASSERT_EQ(traffic.status, 0);
  EXPECT_NE(traffic.out.find("program>peer 02 09 00 05 0D 02 03 DA 71"), std::string::npos) << traffic.out;
  EXPECT_NE(traffic.out.find("peer>program 55 41 52 54"), std::string::npos) << traffic.out;
  EXPECT_EQ(state()["COM6"], "uart-loop --after 2");
}

}  // namespace
