// The built menu on the simulated terminal: it shows once the shell stand-ins are
// gone, starts Glimmet from its button, and "X" ends it alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/menu_fixture.h"
#include "temp_root.h"
#include "kernel/clock.h"
#include "tlhelp32.h"
#include "windows.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using menu_testing::MenuFixture;

const wchar_t* const kShellNames[] = {L"Dovrane.exe", L"Kessmire.exe", L"Tolvarin.exe",
                                      L"Miradock.exe", L"Pellow.exe",  L"Quenmoor.exe"};
constexpr const char* kGlimmetStartText =
    "혈당계를 제품 후면의 삽입부에 연결하세요.\n혈당계 연결 후 커멘트의 변화가 없다면\n스위치 불량입니다.";

struct Result {
  int status = -1;
  std::string out;
};

// Runs a built tool and collects its standard output. Only the tool's standard
// output is the pipe, so a daemon it leaves behind does not hold it open.
Result run(const std::string& tool, std::vector<std::string> args) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  std::string path = testing_support::build_bin_path(tool);
  args.insert(args.begin(), path);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  Result result;
  if (rc == 0) {
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(out[0]);
  return result;
}

// Waits (bounded) until `termctl windows` lists a visible window with that text.
bool wait_window(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (run("termctl", {"windows"}).out.find("\t" + text + "\tvisible") == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool wait_ended(HANDLE process) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class MenuOnTerminal : public MenuFixture {
 protected:
  void SetUp() override {
    // The simulated terminal runs on the real clock, as on the device.
    unsetenv("TERMINAL_TIME_SCALE");
    kernel::clock::reset_scale();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Result up = run("termsim", {"--root", root().string(), "up"});
    ASSERT_EQ(up.status, 0);
    up_ = true;
  }
  // The menu's programs are not the simulator's children; end them first.
  void TearDown() override {
    if (menu_) {
      TerminateProcess(menu_, 0);
      CloseHandle(menu_);
    }
    for (const PROCESSENTRY32& e : list(L"Glimmet.exe")) ::kill(static_cast<pid_t>(e.th32ProcessID), SIGKILL);
    if (up_) run("termsim", {"--root", root().string(), "down"});
  }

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

  HANDLE menu_ = nullptr;
  bool up_ = false;
};

TEST_F(MenuOnTerminal, ShowsAfterTheShellStartsGlimmetAndEndsAlone) {
  for (const wchar_t* name : kShellNames) ASSERT_EQ(list(name).size(), 1u);

  menu_ = start(L"\\NANDFlash\\Quarrow\\Quarrow.exe");
  ASSERT_TRUE(menu_);
  ASSERT_TRUE(wait_window("Quarrow"));
  for (const wchar_t* name : kShellNames) EXPECT_TRUE(list(name).empty());
  EXPECT_EQ(run("termctl", {"text", "Quarrow", "1000"}).out, "혈당 테스트\n");

  ASSERT_EQ(run("termctl", {"click", "Quarrow", "1000"}).status, 0);
  if (std::filesystem::exists(testing_support::build_bin_path("Glimmet"))) {
    Result shown = run("termctl", {"wait", "Glimmet", "1000", kGlimmetStartText, "--timeout", "60"});
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (shown.status == 2 && std::chrono::steady_clock::now() < deadline) {  // not up yet
      std::this_thread::sleep_for(20ms);
      shown = run("termctl", {"wait", "Glimmet", "1000", kGlimmetStartText, "--timeout", "60"});
    }
    EXPECT_EQ(shown.status, 0) << shown.out;
  } else {
    EXPECT_TRUE(wait_window("Glimmet"));  // the stand-in's window
  }

  ASSERT_EQ(run("termctl", {"click", "Quarrow", "1003"}).status, 0);
  ASSERT_TRUE(wait_ended(menu_));
  DWORD code = STILL_ACTIVE;
  EXPECT_TRUE(GetExitCodeProcess(menu_, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(list(L"Glimmet.exe").size(), 1u);
  EXPECT_EQ(run("termctl", {"shown", "Glimmet", "1000"}).status, 0);
}

}  // namespace
