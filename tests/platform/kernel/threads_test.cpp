// Threads, their handles and exit codes; critical sections; the last error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "winbase.h"

namespace {

// go holds the thread back until the test sets it. done is set just before the routine returns.
// Both are manual-reset, so they stay set once set.
struct Gate {
  HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  DWORD seen_id = 0;
  ~Gate() {
    CloseHandle(go);
    CloseHandle(done);
  }
};

// Records its own id, then waits for go. Its return value of 42 is what GetExitCodeThread later
// reports.
DWORD WINAPI GatedThread(LPVOID arg) {
  auto* gate = static_cast<Gate*>(arg);
  gate->seen_id = GetCurrentThreadId();
  WaitForSingleObject(gate->go, INFINITE);
  SetEvent(gate->done);
  return 42;
}

TEST(ThreadTest, ExitCodeIsStillActiveUntilTheRoutineReturns) {
  Gate gate;
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, GatedThread, &gate, 0, &id);
  ASSERT_NE(t, nullptr);
  DWORD code = 0;
  // The thread cannot finish until go is set, so its exit code reads STILL_ACTIVE and a
  // zero-timeout wait times out.
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  SetEvent(gate.go);
  ASSERT_EQ(WaitForSingleObject(t, 30000), WAIT_OBJECT_0);
  // A thread handle stays signalled after the thread ends, so a second wait returns at once.
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signalled
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  // The id given back by CreateThread matches the one the thread read for itself, and it differs
  // from the caller's.
  EXPECT_EQ(id, gate.seen_id);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_TRUE(CloseHandle(t));
}

TEST(ThreadTest, ClosingTheHandleLeavesTheThreadRunning) {
  Gate gate;
  HANDLE t = CreateThread(nullptr, 0, GatedThread, &gate, 0, nullptr);
  // The handle is closed before the thread is released. done shows that the routine still ran to
  // its end, and waiting on it keeps gate alive until then.
  ASSERT_TRUE(CloseHandle(t));
  SetEvent(gate.go);
  EXPECT_EQ(WaitForSingleObject(gate.done, 30000), WAIT_OBJECT_0);
}

TEST(ThreadTest, RefusedStarts) {
  SetLastError(0);
  // CREATE_SUSPENDED is refused before any thread starts, so the null argument is never used.
  EXPECT_EQ(CreateThread(nullptr, 0, GatedThread, nullptr, CREATE_SUSPENDED, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(ThreadTest, ExitCodeOfWhatIsNotAThread) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  DWORD code = 7;
  // An event handle, a null handle and INVALID_HANDLE_VALUE are each refused with
  // ERROR_INVALID_HANDLE. code keeps its 7, which shows a failure writes nothing.
  for (HANDLE h : {e, HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_FALSE(GetExitCodeThread(h, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(code, 7u);
  CloseHandle(e);
}

TEST(ThreadTest, LastErrorBelongsToEachThread) {
  // Set in the test's thread before the new thread starts. The new thread must see ERROR_SUCCESS,
  // and its own SetLastError must not change this thread's value.
  SetLastError(ERROR_ACCESS_DENIED);
  struct Seen {
    DWORD at_start, after_set;
  } seen{};
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID arg) -> DWORD {
        auto* s = static_cast<Seen*>(arg);
        s->at_start = GetLastError();
        SetLastError(ERROR_BUSY);
        s->after_set = GetLastError();
        return 0;
      },
      &seen, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, 30000), WAIT_OBJECT_0);
  CloseHandle(t);
  EXPECT_EQ(seen.at_start, ERROR_SUCCESS);
  EXPECT_EQ(seen.after_set, ERROR_BUSY);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(ThreadTest, ProcessIdIsTheHostProcess) { EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid())); }

struct Shared {
  CRITICAL_SECTION cs;
  long counter = 0;
};

// Each round enters twice and then leaves once before it writes. The write is only exclusive if
// one leave out of two enters still holds the section.
DWORD WINAPI CountUnderNestedLock(LPVOID arg) {
  auto* s = static_cast<Shared*>(arg);
  for (int i = 0; i < 20000; ++i) {
    EnterCriticalSection(&s->cs);
    EnterCriticalSection(&s->cs);  // recursive
    long v = s->counter;
    LeaveCriticalSection(&s->cs);
    s->counter = v + 1;  // still held once
    LeaveCriticalSection(&s->cs);
  }
  return 0;
}

TEST(CriticalSectionTest, IsRecursiveAndExclusive) {
  Shared s;
  InitializeCriticalSection(&s.cs);
  HANDLE threads[4];
  for (HANDLE& t : threads) t = CreateThread(nullptr, 0, CountUnderNestedLock, &s, 0, nullptr);
  for (HANDLE t : threads) {
    EXPECT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0);
    CloseHandle(t);
  }
  // 4 threads times 20000 rounds. Any update lost to a race leaves the counter below 80000.
  EXPECT_EQ(s.counter, 4 * 20000);
  DeleteCriticalSection(&s.cs);
}

}  // namespace
