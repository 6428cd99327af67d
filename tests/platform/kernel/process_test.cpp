// Processes started by platform path: the argument string, waits, exit codes,
// termination, opening by id, and no zombies left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_text.h"
#include "kernel/paths.h"
#include "peer_process.h"
#include "support/started_processes.h"
#include "run_program.h"
#include "temp_root.h"
#include "winbase.h"

namespace {

namespace fs = std::filesystem;

// The fixture copies two helpers into SDMemory under new names: kernel_io_echo, which writes its
// command line and root to echo.txt and exits 42, and kernel_io_sleeper, which runs until killed.
// started_ records each pid so TearDown can kill any program still running.
class Processes : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() / "SDMemory");
    install("kernel_io_echo", "SDMemory/Ostrand.exe");
    install("kernel_io_sleeper", "SDMemory/Lumivex.exe");
  }

  // Copies the built helper binary to a path relative to the test root.
  void install(const std::string& helper, const std::string& relative) {
    fs::copy_file(testing_support::helper_path(helper), root_.path() / relative);
  }

  std::string echoed() const {
    return testing_support::file_text(root_.path() / "echo.txt");
  }

  // A test that stops early must not leave its programs running.
  void TearDown() override { testing_support::kill_started_under(root_.path(), started_); }

  // start copies the command line into a mutable wstring, since CreateProcess takes a writable
  // buffer, and passes null when none is given. It clears pi so a failure leaves null handles, and
  // it records the pid only on success.
  bool start(const wchar_t* path, const wchar_t* command_line, PROCESS_INFORMATION& pi,
             DWORD flags = 0) {
    STARTUPINFO si{};
    si.cb = sizeof si;
    std::wstring line = command_line ? command_line : L"";
    pi = PROCESS_INFORMATION{};
    const BOOL ok = CreateProcess(path, command_line ? line.data() : nullptr, nullptr, nullptr, FALSE,
                                  flags, nullptr, nullptr, &si, &pi);
    if (ok) started_.push_back(pi.dwProcessId);
    return ok;
  }

  // The process is reaped once its last handle is closed, as NoZombieOnceTheLastHandleIsClosed
  // checks.
  static void close(PROCESS_INFORMATION& pi) {
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }

  // Whether the process is gone from /proc, zombies included.
  static bool gone(DWORD pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

  testing_support::TempRoot root_;
  std::vector<DWORD> started_;
};

TEST_F(Processes, ArgumentStringArrivesWhole) {
  // The line mixes $, both kinds of quotes, $(...), backticks, ';' and a backslash; it must arrive
  // byte for byte, which shows no shell parsed it.
  const wchar_t* line = L"server$ZK805$1234 \"two words\"  $(touch pwned); `id` 'q' \\tail";
  PROCESS_INFORMATION pi;
  // The path is spelled in a different case from the installed file, so the lookup relies on
  // case-insensitive mapping.
  ASSERT_TRUE(start(L"\\sdmemory\\OSTRAND.EXE", line, pi, INHERIT_CALLER_PRIORITY));
  EXPECT_NE(pi.hProcess, pi.hThread);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  // After the process wait, the thread handle is already signalled, so a zero timeout suffices.
  EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 42u);
  close(pi);

  const std::string utf8 = "server$ZK805$1234 \"two words\"  $(touch pwned); `id` 'q' \\tail";
  // The child writes its command line and then the root it saw, which must equal the parent's
  // terminal_root.
  EXPECT_EQ(echoed(), utf8 + "\n" + kernel::terminal_root() + "\n");
  EXPECT_FALSE(fs::exists(root_.path() / "pwned"));
  // The file that $(touch pwned) would create is checked in both the root and the current folder.
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(Processes, WithoutCommandLineTheStringIsEmpty) {
  PROCESS_INFORMATION pi;
  ASSERT_TRUE(start(L"\\SDMemory\\Ostrand.exe", nullptr, pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  close(pi);
  // A null command line arrives as an empty string, hence the lone newline before the root.
  EXPECT_EQ(echoed(), "\n" + kernel::terminal_root() + "\n");
}

TEST_F(Processes, ArgumentsGivenByHandAreJoined) {
  // Separate arguments reach GetCommandLine joined by single spaces, with "second word" unquoted.
  testing_support::PeerProcess echo("kernel_io_echo", {"first", "second word", "third"});
  ASSERT_TRUE(echo.started());
  EXPECT_EQ(echo.wait_exit(), 42);
  EXPECT_EQ(echoed(), "first second word third\n" + kernel::terminal_root() + "\n");
}

TEST_F(Processes, FailedStarts) {
  std::ofstream(root_.path() / "SDMemory" / "data.txt") << "not a program";
  std::ofstream(root_.path() / "SDMemory" / "script.exe") << "touch pwned\n";
  fs::permissions(root_.path() / "SDMemory" / "script.exe", fs::perms::owner_all);
  fs::create_symlink("/bin/true", root_.path() / "SDMemory" / "host.exe");
  struct Row {
    const wchar_t* path;
    DWORD flags;
    DWORD error;
  };
  // A missing file gives FILE_NOT_FOUND and a missing folder PATH_NOT_FOUND; a non-executable file
  // or a folder gives ACCESS_DENIED; an executable text file gives BAD_EXE_FORMAT; a link to a
  // host binary, or "..", gives ACCESS_DENIED; CREATE_SUSPENDED is refused even for a valid
  // program.
  const Row rows[] = {
      {L"\\SDMemory\\Brelwick.exe", 0, ERROR_FILE_NOT_FOUND},
      {L"\\SDMemory\\Tandrel\\Brelwick.exe", 0, ERROR_PATH_NOT_FOUND},
      {L"\\SDMemory\\data.txt", 0, ERROR_ACCESS_DENIED},
      {L"\\SDMemory", 0, ERROR_ACCESS_DENIED},
      {L"\\SDMemory\\script.exe", 0, ERROR_BAD_EXE_FORMAT},  // never through a shell
      {L"\\SDMemory\\host.exe", 0, ERROR_ACCESS_DENIED},     // a link out of the root
      {L"\\..\\bin\\true", 0, ERROR_ACCESS_DENIED},
      {L"\\SDMemory\\Ostrand.exe", CREATE_SUSPENDED, ERROR_NOT_SUPPORTED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(row.path)));
    PROCESS_INFORMATION pi;
    EXPECT_FALSE(start(row.path, L"x", pi, row.flags));
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_EQ(pi.hProcess, nullptr);
  }
  // The script never ran, and echo.txt is absent because Ostrand never started.
  EXPECT_FALSE(fs::exists(root_.path() / "SDMemory" / "pwned"));
  EXPECT_FALSE(fs::exists(root_.path() / "echo.txt"));
}

TEST_F(Processes, TerminateGivesTheExitCode) {
  PROCESS_INFORMATION pi;
  ASSERT_TRUE(start(L"\\SDMemory\\Lumivex.exe", nullptr, pi));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  // While running, the process reports STILL_ACTIVE and a zero-timeout wait times out.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);

  ASSERT_TRUE(TerminateProcess(pi.hProcess, 77));
  // The thread handle is signalled when the process ends.
  ASSERT_EQ(WaitForSingleObject(pi.hThread, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 77u);
  // Terminating an ended process fails and leaves the exit code at 77.
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 5));  // already ended
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 77u);
  close(pi);
}

TEST_F(Processes, KilledByOthersEndsWithOne) {
  PROCESS_INFORMATION pi;
  ASSERT_TRUE(start(L"\\SDMemory\\Lumivex.exe", nullptr, pi));
  // A signal from outside, rather than TerminateProcess, yields exit code 1.
  ASSERT_EQ(kill(static_cast<pid_t>(pi.dwProcessId), SIGTERM), 0);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 1u);
  close(pi);
}

TEST_F(Processes, OpenProcessSharesTheProcess) {
  PROCESS_INFORMATION pi;
  ASSERT_TRUE(start(L"\\SDMemory\\Lumivex.exe", nullptr, pi));
  HANDLE opened = OpenProcess(0, FALSE, pi.dwProcessId);
  ASSERT_NE(opened, nullptr);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(opened, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // Passing STILL_ACTIVE as the exit code shows that the code given to TerminateProcess is stored
  // verbatim, even this value.
  ASSERT_TRUE(TerminateProcess(opened, code));
  CloseHandle(opened);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);  // the code the terminator passed on
  close(pi);

  // An id with no process gives ERROR_INVALID_PARAMETER, while pid 1 exists but was not started
  // here, so it gives ERROR_ACCESS_DENIED.
  EXPECT_EQ(OpenProcess(0, FALSE, 0x7FFFFFF0u), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A process of the host, not of this terminal, is out of reach.
  EXPECT_EQ(OpenProcess(0, FALSE, 1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Processes, NoZombieOnceTheLastHandleIsClosed) {
  // Ended before the handles go.
  PROCESS_INFORMATION ended;
  ASSERT_TRUE(start(L"\\SDMemory\\Ostrand.exe", nullptr, ended));
  siginfo_t info{};
  // WNOWAIT reports the exit but leaves the child unreaped, so only closing its handles can reap
  // it.
  ASSERT_EQ(waitid(P_PID, ended.dwProcessId, &info, WEXITED | WNOWAIT), 0);  // a zombie now
  close(ended);
  EXPECT_TRUE(gone(ended.dwProcessId));

  // Still running when the handles go.
  PROCESS_INFORMATION running;
  ASSERT_TRUE(start(L"\\SDMemory\\Lumivex.exe", nullptr, running));
  // The handles are closed while the process runs, then it is killed; the check is polled with
  // eventually because the exit completes after kill returns.
  close(running);
  ASSERT_EQ(kill(static_cast<pid_t>(running.dwProcessId), SIGKILL), 0);
  EXPECT_TRUE(testing_support::eventually([&] { return gone(running.dwProcessId); }));
}

}  // namespace
