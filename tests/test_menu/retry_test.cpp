// CloseProgramWithRetry: one attempt and a second's pause for a program that is
// not running; further attempts only while the snapshot fails with ERROR_BUSY,
// at most eleven in all.
#include <gtest/gtest.h>

#include "ProcessSnapshot.h"
#include "support/call_log.h"
#include "support/kernel_calls.h"
#include "support/menu_dialog.h"
#include "support/menu_fixture.h"

namespace {

using namespace menu_testing;

// Only Dovrane.exe is installed, so each case starts at most one process of that name.
class RetryTest : public MenuFixture {
 protected:
  void SetUp() override { install(L"\\Windows\\Dovrane.exe"); }
};

TEST_F(RetryTest, RetriesOnlyWhileTheSnapshotIsBusy) {
  struct Case {
    const char* name;
    bool running;
    std::deque<DWORD> snapshot_failures;
    std::deque<bool> terminations;
    Log expected;
    bool ends;
  };
  // With busy10 the eleventh attempt gets a snapshot and ends the process; with busy11 all eleven
  // attempts fail and no twelfth is made.
  const std::deque<DWORD> busy10(10, ERROR_BUSY);
  const std::deque<DWORD> busy11(11, ERROR_BUSY);
  // Case "busy, then not running" traced: two busy snapshots each log snapshot and a sleep of
  // 1000, then the third finds nobody and logs the same, giving times(3, fails()).
  const Case cases[] = {
      {"running", true, {}, {}, ends(1), true},
      {"not running", false, {}, {}, fails(), false},
      {"termination fails", true, {}, {false}, ends(1) + pause_after(), false},
      {"snapshot fails otherwise", true, {ERROR_NOT_ENOUGH_MEMORY}, {}, fails(), false},
      {"busy, then not running", false, {ERROR_BUSY, ERROR_BUSY}, {}, times(3, fails()), false},
      {"busy ten times, then running", true, busy10, {}, times(10, fails()) + ends(1), true},
      {"busy eleven times: no twelfth attempt", true, busy11, {}, times(11, fails()), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE process = c.running ? start(L"\\Windows\\Dovrane.exe") : nullptr;
    if (c.running) {
      ASSERT_TRUE(process);
    }
    // Clears the log and any scripted results left by the previous case before this case's own are
    // loaded.
    reset_calls();
    calls().snapshot_failures = c.snapshot_failures;
    calls().terminate_results = c.terminations;

    MenuDlg dlg;
    CProcessSnapshot snapshot;
    dlg.CloseProgramWithRetry(&snapshot, L"Dovrane.exe");
    EXPECT_EQ(calls().log, c.expected);
    // An unended process is ended here, so the next case starts with no Dovrane running.
    if (process) {
      if (c.ends) {
        EXPECT_TRUE(ended(process));
      } else {
        EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
      }
      TerminateProcess(process, 0);
      EXPECT_TRUE(ended(process));
      CloseHandle(process);
    }
  }
}

}  // namespace
