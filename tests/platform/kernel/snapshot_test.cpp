// Process snapshots: the processes of this terminal root by executable name,
// the module of one process, and the end of a walk.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "peer_process.h"
#include "support/started_processes.h"
#include "run_program.h"
#include "temp_root.h"
#include "tlhelp32.h"
#include "winbase.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own terminal root, with the sleeper helper copied in as Windows/Dovrane.exe,
// so the programs it starts run from under that root.
class Snapshots : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() / "Windows");
    // The copy is what makes a started process's command line begin with the root's path.
    // kill_started_under relies on that when it decides which pids to kill.
    fs::copy_file(testing_support::helper_path("kernel_io_sleeper"), root_.path() / "Windows" / "Dovrane.exe");
  }

  // A test that stops early must not leave its programs running.
  void TearDown() override { testing_support::kill_started_under(root_.path(), started_); }

  // The path is root-relative. The pid is recorded right after CreateProcess, so TearDown can kill
  // the process even if a later assertion stops the test.
  PROCESS_INFORMATION start_shell_program() {
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcess(L"\\Windows\\Dovrane.exe", nullptr, nullptr, nullptr, FALSE,
                              INHERIT_CALLER_PRIORITY, nullptr, nullptr, nullptr, &pi));
    started_.push_back(pi.dwProcessId);
    return pi;
  }

  // The wait after TerminateProcess makes sure the process has gone before the next snapshot. Both
  // handles from CreateProcess are closed here.
  static void end(PROCESS_INFORMATION& pi) {
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }

  // Every entry of a full walk, which must end with ERROR_NO_MORE_FILES.
  static std::vector<PROCESSENTRY32> walk() {
    // A process snapshot ignores the pid argument, so 0 is passed.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
    std::vector<PROCESSENTRY32> entries;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    // Walking stops at the first FALSE. The check after the loop separates a walk that ran out
    // from one that failed part-way.
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
      entries.push_back(entry);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(CloseToolhelp32Snapshot(snapshot));
    return entries;
  }

  // Keeps only entries whose szExeFile matches name exactly, with case counted.
  static std::vector<PROCESSENTRY32> named(const std::vector<PROCESSENTRY32>& entries, const wchar_t* name) {
    std::vector<PROCESSENTRY32> found;
    for (const PROCESSENTRY32& e : entries)
      if (std::wstring(e.szExeFile) == name) found.push_back(e);
    return found;
  }

  testing_support::TempRoot root_;
  std::vector<DWORD> started_;
};

TEST_F(Snapshots, ListsTheProcessesOfThisTerminalByName) {
  PROCESS_INFORMATION first = start_shell_program();
  PROCESS_INFORMATION second = start_shell_program();
  // The same program under another terminal root is not ours to list.
  testing_support::TempRoot other;
  testing_support::PeerProcess foreign("kernel_io_sleeper", {});
  // The listing must be judged against root_, so after the peer starts TERMINAL_ROOT is pointed at
  // root_ and the kernel is made to read it again.
  setenv("TERMINAL_ROOT", root_.path().c_str(), 1);
  kernel::reset_terminal_root();
  ASSERT_TRUE(foreign.started());

  const std::vector<PROCESSENTRY32> entries = walk();
  const std::vector<PROCESSENTRY32> shells = named(entries, L"Dovrane.exe");
  // Exactly the two programs started under this root are listed under the copied name.
  ASSERT_EQ(shells.size(), 2u);
  // Entries are expected in ascending pid order, whichever of the two was started first.
  EXPECT_EQ(shells[0].th32ProcessID, std::min(first.dwProcessId, second.dwProcessId));
  EXPECT_EQ(shells[1].th32ProcessID, std::max(first.dwProcessId, second.dwProcessId));
  for (const PROCESSENTRY32& e : shells) {
    // The parent is this test process, because it made the CreateProcess calls.
    EXPECT_EQ(e.th32ParentProcessID, static_cast<DWORD>(getpid()));
    EXPECT_GE(e.cntThreads, 1u);
    EXPECT_EQ(e.dwSize, sizeof(PROCESSENTRY32));
  }
  // The peer runs the same helper, but it must show up neither under the helper's own name nor by
  // its pid.
  EXPECT_TRUE(named(entries, L"kernel_io_sleeper").empty());
  for (const PROCESSENTRY32& e : entries) EXPECT_NE(e.th32ProcessID, static_cast<DWORD>(foreign.pid()));

  // Once ended, a program is no longer listed.
  end(first);
  // Ending the first program leaves one listed; ending the second leaves none.
  EXPECT_EQ(named(walk(), L"Dovrane.exe").size(), 1u);
  end(second);
  EXPECT_TRUE(named(walk(), L"Dovrane.exe").empty());
}

TEST_F(Snapshots, ModuleIsTheExecutable) {
  PROCESS_INFORMATION pi = start_shell_program();
  // A module snapshot takes the pid of the process to look at.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pi.dwProcessId);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  MODULEENTRY32 module{};
  module.dwSize = sizeof module;
  ASSERT_TRUE(Module32First(snapshot, &module));
  EXPECT_EQ(module.th32ProcessID, pi.dwProcessId);
  EXPECT_STREQ(module.szModule, L"Dovrane.exe");
  // szExePath is the root-relative platform path the program was started with, not the host path.
  EXPECT_STREQ(module.szExePath, L"\\Windows\\Dovrane.exe");
  // The executable is the only module, so the next call ends the walk.
  EXPECT_FALSE(Module32Next(snapshot, &module));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  CloseToolhelp32Snapshot(snapshot);
  end(pi);
}

TEST_F(Snapshots, BadCalls) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32 entry{};
  entry.dwSize = 564;  // the device's layout, smaller than this platform's
  // A dwSize other than this platform's sizeof is refused before any entry is written.
  EXPECT_FALSE(Process32First(snapshot, &entry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(Process32First(snapshot, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Once the snapshot is closed, its handle is refused as invalid even when the entry is well
  // formed.
  EXPECT_TRUE(CloseToolhelp32Snapshot(snapshot));
  entry.dwSize = sizeof entry;
  EXPECT_FALSE(Process32First(snapshot, &entry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // A module snapshot of a host process is refused.
  EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 1), INVALID_HANDLE_VALUE);
  // The refusal also sets ERROR_INVALID_PARAMETER as the last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
