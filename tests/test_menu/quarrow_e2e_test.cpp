// The built menu on the simulated terminal: it shows once the shell stand-ins are
// gone, starts Glimmet from its button, and "X" ends it alone.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kernel/clock.h"
#include "support/menu_fixture.h"
#include "terminal_session.h"
#include "tlhelp32.h"
#include "windows.h"

namespace {

using namespace std::chrono_literals;
using menu_testing::MenuFixture;

// Each of these names must be running exactly once before the menu starts, and none may be running
// once the Quarrow window shows.
const wchar_t* const kShellNames[] = {L"Dovrane.exe", L"Kessmire.exe", L"Tolvarin.exe",
                                      L"Miradock.exe", L"Pellow.exe",  L"Quenmoor.exe"};
constexpr const char* kGlimmetStartText =
    "혈당계를 제품 후면의 삽입부에 연결하세요.\n혈당계 연결 후 커멘트의 변화가 없다면\n스위치 불량입니다.";

class MenuOnTerminal : public MenuFixture {
 protected:
  // The fixture's constructor sets a thousandfold time scale, so SetUp removes it again and makes
  // the clock read the environment anew before the terminal comes up; the offscreen Qt platform
  // lets the windows exist without a display.
  void SetUp() override {
    // The simulated terminal runs on the real clock, as on the device.
    unsetenv("TERMINAL_TIME_SCALE");
    kernel::clock::reset_scale();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(terminal_.up());
  }
  // The menu's programs are not the simulator's children; end them first.
  void TearDown() override {
    // The menu is ended first and its handle closed, then each Glimmet.exe is killed by its pid,
    // before the terminal goes down.
    if (menu_) {
      TerminateProcess(menu_, 0);
      CloseHandle(menu_);
    }
    for (const PROCESSENTRY32& e : list(L"Glimmet.exe")) ::kill(static_cast<pid_t>(e.th32ProcessID), SIGKILL);
    terminal_.down();
  }

  // Takes a process snapshot and keeps the entries whose executable name equals name exactly, with
  // case counting.
  static std::vector<PROCESSENTRY32> list(const wchar_t* name) {
    std::vector<PROCESSENTRY32> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
      if (std::wstring(entry.szExeFile) == name) found.push_back(entry);
    CloseToolhelp32Snapshot(snapshot);
    return found;
  }

  testing_support::TerminalSession terminal_{root()};
  HANDLE menu_ = nullptr;
};

TEST_F(MenuOnTerminal, ShowsAfterTheShellStartsGlimmetAndEndsAlone) {
  for (const wchar_t* name : kShellNames) ASSERT_EQ(list(name).size(), 1u);

  // The menu is started only after the test checks that each shell name runs once, so the check at
  // the window shows that the menu ended them.
  menu_ = start(L"\\NANDFlash\\Quarrow\\Quarrow.exe");
  ASSERT_TRUE(menu_);
  ASSERT_TRUE(terminal_.wait_window("Quarrow"));
  for (const wchar_t* name : kShellNames) EXPECT_TRUE(list(name).empty());
  EXPECT_EQ(terminal_.text("Quarrow", 1000), "혈당 테스트");

  // Control 1000 starts Glimmet; with a built Glimmet its start text is also awaited, otherwise
  // only a window of that name.
  ASSERT_TRUE(terminal_.click("Quarrow", 1000));
  if (std::filesystem::exists(testing_support::build_bin_path("Glimmet"))) {
    EXPECT_TRUE(terminal_.wait_window("Glimmet"));
    EXPECT_TRUE(terminal_.wait_text("Glimmet", 1000, kGlimmetStartText)) << terminal_.text("Glimmet", 1000);
  } else {
    EXPECT_TRUE(terminal_.wait_window("Glimmet"));  // the stand-in's window
  }

  // Control 1003 ends the menu with exit code 0, while Glimmet stays running once and stays shown
  // (termctl status 0).
  ASSERT_TRUE(terminal_.click("Quarrow", 1003));
  ASSERT_TRUE(ended(menu_));
  DWORD code = STILL_ACTIVE;
  EXPECT_TRUE(GetExitCodeProcess(menu_, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(list(L"Glimmet.exe").size(), 1u);
  EXPECT_EQ(terminal_.termctl({"shown", "Glimmet", "1000"}).status, 0);
}

}  // namespace
