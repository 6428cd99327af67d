// CProcessSnapshot: ending processes by name, finding them, and the held
// snapshot with its process and module walks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "ProcessSnapshot.h"
#include "support/kernel_calls.h"
#include "support/menu_fixture.h"

namespace {

using menu_testing::calls;
using menu_testing::MenuFixture;

// Two programs are installed so that one name can be ended while the other is seen to stay
// running.
class ProcessSnapshotTest : public MenuFixture {
 protected:
  void SetUp() override {
    install(L"\\Windows\\Dovrane.exe");
    install(L"\\Windows\\Kessmire.exe");
  }
};

// The name is compared ignoring case: "DOVRANE.EXE" ends both Dovrane processes and leaves
// Kessmire running.
TEST_F(ProcessSnapshotTest, KillProcessByNameEndsEveryProcessOfTheNameIgnoringCase) {
  HANDLE first = start(L"\\Windows\\Dovrane.exe");
  HANDLE second = start(L"\\Windows\\Dovrane.exe");
  HANDLE other = start(L"\\Windows\\Kessmire.exe");
  ASSERT_TRUE(first && second && other);
  ASSERT_EQ(count_running(L"Dovrane.exe"), 2u);

  menu_testing::reset_calls();
  CProcessSnapshot snapshot;
  EXPECT_TRUE(snapshot.KillProcessByName(L"DOVRANE.EXE"));
  // ERROR_NO_MORE_FILES shows that the walk went past the first match to the end of the list.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);  // the walk ran to its end
  // One fresh snapshot, closed again.
  ASSERT_EQ(calls().snapshots_taken.size(), 1u);
  // The snapshot closed is the very handle that was taken.
  EXPECT_EQ(calls().snapshots_closed, calls().snapshots_taken);
  EXPECT_TRUE(ended(first));
  EXPECT_TRUE(ended(second));
  EXPECT_EQ(WaitForSingleObject(other, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(count_running(L"Kessmire.exe"), 1u);
  for (HANDLE h : {first, second, other}) CloseHandle(h);
}

TEST_F(ProcessSnapshotTest, KillProcessByNameGivesTheResultOfTheLastTermination) {
  struct Case {
    std::deque<bool> terminations;
    BOOL result;
  };
  // The result is that of the last termination: {false, true} gives TRUE, {true, false} gives
  // FALSE, even though one of the two passed.
  const Case cases[] = {{{false, true}, TRUE}, {{true, false}, FALSE}, {{false, false}, FALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminations[0] ? "first passes" : "first fails");
    HANDLE a = start(L"\\Windows\\Dovrane.exe");
    HANDLE b = start(L"\\Windows\\Dovrane.exe");
    ASSERT_TRUE(a && b);
    menu_testing::reset_calls();
    calls().terminate_results = c.terminations;
    CProcessSnapshot snapshot;
    EXPECT_EQ(snapshot.KillProcessByName(L"Dovrane.exe"), c.result);
    // A failed termination does not stop the walk.
    EXPECT_EQ(std::count(calls().log.begin(), calls().log.end(), "terminate"), 2);
    // Each passed termination removes one Dovrane; with {false, true}, passed is 1, so one stays
    // running.
    const size_t passed = static_cast<size_t>(std::count(c.terminations.begin(), c.terminations.end(), true));
    EXPECT_TRUE(wait_running(L"Dovrane.exe", 2 - passed));
    // Both processes are ended here so that the next case starts with none.
    TerminateProcess(a, 0);
    TerminateProcess(b, 0);
    EXPECT_TRUE(ended(a) && ended(b));
    CloseHandle(a);
    CloseHandle(b);
  }
}

// No match, a null name and a failed snapshot each give FALSE; the busy case leaves ERROR_BUSY as
// the last error, and none of them terminates anything.
TEST_F(ProcessSnapshotTest, KillProcessByNameWithoutAMatchOrASnapshotFails) {
  HANDLE other = start(L"\\Windows\\Kessmire.exe");
  ASSERT_TRUE(other);
  CProcessSnapshot snapshot;

  EXPECT_FALSE(snapshot.KillProcessByName(L"Dovrane.exe"));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);

  EXPECT_FALSE(snapshot.KillProcessByName(nullptr));

  calls().snapshot_failures = {ERROR_BUSY};
  EXPECT_FALSE(snapshot.KillProcessByName(L"Kessmire.exe"));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);

  EXPECT_EQ(std::count(calls().log.begin(), calls().log.end(), "terminate"), 0);
  EXPECT_EQ(calls().snapshots_closed, calls().snapshots_taken);
  EXPECT_EQ(WaitForSingleObject(other, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(other);
}

// Finding follows the same rules as ending: the name is matched ignoring case, and a missing name,
// a null name or a failed snapshot gives FALSE.
TEST_F(ProcessSnapshotTest, FindProcessByName) {
  HANDLE other = start(L"\\Windows\\Kessmire.exe");
  ASSERT_TRUE(other);
  CProcessSnapshot snapshot;
  EXPECT_TRUE(snapshot.FindProcessByName(L"kessmire.EXE"));
  EXPECT_FALSE(snapshot.FindProcessByName(L"Dovrane.exe"));
  EXPECT_FALSE(snapshot.FindProcessByName(nullptr));
  calls().snapshot_failures = {ERROR_BUSY};
  EXPECT_FALSE(snapshot.FindProcessByName(L"Kessmire.exe"));
  EXPECT_EQ(calls().snapshots_closed, calls().snapshots_taken);
  EXPECT_EQ(WaitForSingleObject(other, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(other);
}

// Without a held snapshot all four walk calls fail; once a snapshot is taken, a next call before
// any first call still fails and leaves the outputs untouched (id stays 7, name "unchanged").
TEST_F(ProcessSnapshotTest, WalksNeedASnapshotAndAFirstCall) {
  CProcessSnapshot snapshot;
  DWORD id = 7, parent = 7;
  WCHAR name[MAX_PATH] = L"unchanged";
  WCHAR path[MAX_PATH] = L"unchanged";
  EXPECT_FALSE(snapshot.GetNextProcess(&id, &parent, name));
  EXPECT_FALSE(snapshot.GetFirstProcess(&id, &parent, name));
  EXPECT_FALSE(snapshot.GetNextModule(&id, &parent, name, path));
  EXPECT_FALSE(snapshot.GetFirstModule(&id, &parent, name, path));

  ASSERT_TRUE(snapshot.TakeSnapshot(TH32CS_SNAPPROCESS, 0));
  EXPECT_FALSE(snapshot.GetNextProcess(&id, &parent, name));
  EXPECT_EQ(id, 7u);
  EXPECT_STREQ(name, L"unchanged");

  // After a reset the walk needs a new snapshot again.
  ASSERT_TRUE(snapshot.GetFirstProcess(&id, &parent, name));
  // ResetSnapshot releases the held handle, so afterwards every snapshot taken has been closed.
  snapshot.ResetSnapshot();
  EXPECT_FALSE(snapshot.GetNextProcess(&id, &parent, name));
  EXPECT_FALSE(snapshot.GetFirstProcess(&id, &parent, name));
  EXPECT_EQ(calls().snapshots_closed, calls().snapshots_taken);

  // A failed TakeSnapshot leaves nothing held, so a first call fails too.
  calls().snapshot_failures = {ERROR_NOT_ENOUGH_MEMORY};
  EXPECT_FALSE(snapshot.TakeSnapshot(TH32CS_SNAPPROCESS, 0));
  EXPECT_FALSE(snapshot.GetFirstProcess(&id, &parent, name));
}

// Each id appears once in the held walk; the started program has the test as its parent, and the
// test itself is listed once.
TEST_F(ProcessSnapshotTest, HeldProcessWalkListsEveryProcessOnce) {
  DWORD pid = 0;
  HANDLE process = start(L"\\Windows\\Dovrane.exe", &pid);
  ASSERT_TRUE(process);
  CProcessSnapshot snapshot;
  ASSERT_TRUE(snapshot.TakeSnapshot(TH32CS_SNAPPROCESS, 0));

  std::vector<DWORD> ids;
  DWORD id = 0, parent = 0;
  WCHAR name[MAX_PATH];
  for (BOOL more = snapshot.GetFirstProcess(&id, &parent, name); more;
       more = snapshot.GetNextProcess(&id, &parent, name)) {
    ids.push_back(id);
    if (id == pid) {
      EXPECT_STREQ(name, L"Dovrane.exe");
      EXPECT_EQ(parent, static_cast<DWORD>(getpid()));
    }
    // A fresh snapshot of another operation leaves the held walk alone.
    EXPECT_FALSE(snapshot.KillProcessByName(L"Nobody.exe"));
  }
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), pid), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), static_cast<DWORD>(getpid())), 1);

  // A second first call starts the walk again.
  ASSERT_TRUE(snapshot.GetFirstProcess(&id, &parent, name));
  EXPECT_EQ(id, ids.front());
  CloseHandle(process);
}

// A module snapshot for the pid yields one module, the executable with its terminal path, and then
// the walk ends.
TEST_F(ProcessSnapshotTest, HeldModuleWalkGivesTheExecutable) {
  DWORD pid = 0;
  HANDLE process = start(L"\\Windows\\Dovrane.exe", &pid);
  ASSERT_TRUE(process);
  CProcessSnapshot snapshot;
  ASSERT_TRUE(snapshot.TakeSnapshot(TH32CS_SNAPMODULE, pid));
  DWORD module = 0, owner = 0;
  WCHAR name[MAX_PATH];
  WCHAR path[MAX_PATH];
  ASSERT_TRUE(snapshot.GetFirstModule(&module, &owner, name, path));
  EXPECT_EQ(owner, pid);
  EXPECT_STREQ(name, L"Dovrane.exe");
  EXPECT_STREQ(path, L"\\Windows\\Dovrane.exe");
  EXPECT_FALSE(snapshot.GetNextModule(&module, &owner, name, path));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  CloseHandle(process);
}

// Two takes leave the first one released; GetFirstProcess accepts a null parent pointer; leaving
// the scope releases the second one.
TEST_F(ProcessSnapshotTest, EverySnapshotIsReleasedOnce) {
  {
    CProcessSnapshot snapshot;
    ASSERT_TRUE(snapshot.TakeSnapshot(TH32CS_SNAPPROCESS, 0));
    ASSERT_TRUE(snapshot.TakeSnapshot(TH32CS_SNAPPROCESS, 0));
    ASSERT_EQ(calls().snapshots_taken.size(), 2u);
    // The second replaced the first, which is released.
    ASSERT_EQ(calls().snapshots_closed.size(), 1u);
    EXPECT_EQ(calls().snapshots_closed[0], calls().snapshots_taken[0]);
    DWORD id = 0;
    WCHAR name[MAX_PATH];
    EXPECT_TRUE(snapshot.GetFirstProcess(&id, nullptr, name));
  }
  // The destructor releases the one it held.
  EXPECT_EQ(calls().snapshots_closed, calls().snapshots_taken);
}

}  // namespace
