// Event semantics, the same for unnamed events and for named ones in the shared segment.
#include <gtest/gtest.h>

#include <string>

#include "kernel/object.h"
#include "peer_process.h"
#include "support/waiters.h"
#include "temp_root.h"
#include "winbase.h"

using testing_support::eventually;
using testing_support::TempRoot;
using testing_support::Waiters;

namespace {

// The bool parameter runs every TEST_P twice, once with unnamed events and once with the name
// "SemanticsEvent", so both kinds must show the same behaviour.
class EventTest : public ::testing::TestWithParam<bool> {
 protected:
  // Every call uses the same name in the named run, so a second make while an earlier handle is
  // still open would open that event and ignore manual and initial; the loops below close h before
  // the next make for that reason.
  HANDLE make(BOOL manual, BOOL initial) {
    HANDLE h = CreateEvent(nullptr, manual, initial, GetParam() ? L"SemanticsEvent" : nullptr);
    EXPECT_NE(h, nullptr);
    return h;
  }
  // Polls until exactly n threads are blocked on h, so that a signal is sent only after the waits
  // it is meant to wake have begun.
  static bool waiting(HANDLE h, int n) {
    return eventually([&] { return kernel::event_waiter_count(h) == n; });
  }
  TempRoot root_;
};

// Two SetEvent calls on an auto-reset event collapse into one signal: the first zero-timeout wait
// takes it and the second times out.
TEST_P(EventTest, AutoResetHoldsAtMostOneSignal) {
  HANDLE h = make(FALSE, FALSE);
  ASSERT_TRUE(SetEvent(h));
  ASSERT_TRUE(SetEvent(h));
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  CloseHandle(h);
}

// Created signalled, a manual-reset event survives any number of successful waits and is cleared
// only by ResetEvent.
TEST_P(EventTest, ManualResetStaysSignalledUntilReset) {
  HANDLE h = make(TRUE, TRUE);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(h));
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  CloseHandle(h);
}

// Both waits must be blocked before the first SetEvent, otherwise a waiter arriving later could
// take the signal with no real wake taking place.
TEST_P(EventTest, OneSignalReleasesExactlyOneWaiter) {
  HANDLE h = make(FALSE, FALSE);
  Waiters waiters(h, 2);
  ASSERT_TRUE(waiting(h, 2));
  SetEvent(h);
  ASSERT_TRUE(eventually([&] { return waiters.released() == 1; }));
  SetEvent(h);
  ASSERT_TRUE(eventually([&] { return waiters.released() == 2; }));
  waiters.join();
  // Had the first signal released both, the second would still be pending.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  CloseHandle(h);
}

// PulseEvent only releases threads that are already waiting; with none present it leaves no signal
// behind for either kind.
TEST_P(EventTest, PulseWithNobodyWaitingIsLost) {
  for (BOOL manual : {FALSE, TRUE}) {
    HANDLE h = make(manual, FALSE);
    ASSERT_TRUE(PulseEvent(h));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT) << "manual " << manual;
    CloseHandle(h);
  }
}

// The inner scope ends the waiters before the final check, so the zero-timeout wait is the only
// waiter and must find no signal left from the pulse.
TEST_P(EventTest, ManualPulseReleasesAllPresentWaitersOnly) {
  HANDLE h = make(TRUE, FALSE);
  {
    Waiters waiters(h, 3);
    ASSERT_TRUE(waiting(h, 3));
    ASSERT_TRUE(PulseEvent(h));
    waiters.join();
    EXPECT_EQ(waiters.released(), 3);
  }
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  CloseHandle(h);
}

// Trace: 3 waiters, the pulse frees 1 and leaves 2; late adds 1 for 3 again; each of the three
// SetEvent calls then frees exactly one, counting 2, 1, 0, so 1 + 2 + 1 = 4 releases.
TEST_P(EventTest, AutoPulseReleasesOnePresentWaiter) {
  HANDLE h = make(FALSE, FALSE);
  Waiters waiters(h, 3);
  ASSERT_TRUE(waiting(h, 3));
  ASSERT_TRUE(PulseEvent(h));
  ASSERT_TRUE(eventually([&] { return waiters.released() == 1; }));
  // A later waiter does not share the pulse: it waits like the two left.
  Waiters late(h, 1);
  ASSERT_TRUE(waiting(h, 3));
  for (int left = 2; left >= 0; --left) {
    SetEvent(h);
    ASSERT_TRUE(waiting(h, left));
  }
  waiters.join();
  late.join();
  EXPECT_EQ(waiters.released() + late.released(), 4);
  // Three signals for three waiters: nothing may be left over.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  CloseHandle(h);
}

// Pulsing an event that is already signalled resets it afterwards, for both kinds, even with no
// one waiting.
TEST_P(EventTest, PulseLeavesSignalledEventUnsignalled) {
  for (BOOL manual : {FALSE, TRUE}) {
    HANDLE h = make(manual, TRUE);
    ASSERT_TRUE(PulseEvent(h));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT) << "manual " << manual;
    CloseHandle(h);
  }
}

// SetLastError(0) before each call makes sure ERROR_INVALID_HANDLE comes from that call and not
// from an earlier one.
TEST_P(EventTest, ClosedHandleIsRefused) {
  HANDLE h = make(FALSE, FALSE);
  ASSERT_TRUE(CloseHandle(h));
  // SetEvent, ResetEvent and PulseEvent share one signature, so their addresses can be iterated
  // and each tried on the closed handle.
  for (auto* op : {&SetEvent, &ResetEvent, &PulseEvent}) {
    SetLastError(0);
    EXPECT_FALSE(op(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The name generator gives the two instances the readable suffixes Named and Unnamed instead of 0
// and 1.
INSTANTIATE_TEST_SUITE_P(Kinds, EventTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

class NamedEventTest : public ::testing::Test {
 protected:
  TempRoot root_;
};

// SetLastError(1234) beforehand proves that a create making a new event sets ERROR_SUCCESS itself;
// the second create's FALSE, FALSE arguments are ignored for the existing event.
TEST_F(NamedEventTest, CreateOfExistingNameOpensItAndKeepsItsKindAndState) {
  SetLastError(1234);
  HANDLE first = CreateEvent(nullptr, TRUE, TRUE, L"GMChangeEvent");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateEvent(nullptr, FALSE, FALSE, L"GMChangeEvent");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_NE(first, second);
  // Still manual-reset and signalled.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  ResetEvent(second);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);
  CloseHandle(first);
  CloseHandle(second);
}

// Only the exact name opens: a shorter prefix and a longer extension both fail with
// ERROR_FILE_NOT_FOUND, while a successful open reports ERROR_ALREADY_EXISTS.
TEST_F(NamedEventTest, OpenFindsOnlyExistingNamesExactly) {
  HANDLE created = CreateEvent(nullptr, FALSE, FALSE, L"ACOnEvent");
  ASSERT_NE(created, nullptr);
  struct Case {
    const wchar_t* name;
    bool found;
  } cases[] = {{L"ACOnEvent", true}, {L"ACOffEvent", false}, {L"ACOnEven", false}, {L"ACOnEvent2", false}};
  for (const Case& c : cases) {
    SetLastError(0);
    HANDLE opened = OpenEvent(EVENT_ALL_ACCESS, FALSE, c.name);
    EXPECT_EQ(opened != nullptr, c.found);
    if (opened) {
      EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
      SetEvent(opened);
      // A signal through the opened handle shows on the created one, so both refer to the same
      // event.
      EXPECT_EQ(WaitForSingleObject(created, 0), WAIT_OBJECT_0);
      CloseHandle(opened);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
  }
  CloseHandle(created);
}

// longest is MAX_PATH non-ASCII characters and almost differs only in its last one, so both names
// must be compared in full to stay apart.
TEST_F(NamedEventTest, NamesUpToMaxPathAreKeptWhole) {
  std::wstring longest(MAX_PATH, L'이');
  std::wstring almost = longest.substr(0, MAX_PATH - 1) + L'x';
  HANDLE a = CreateEvent(nullptr, FALSE, FALSE, longest.c_str());
  HANDLE b = CreateEvent(nullptr, FALSE, FALSE, almost.c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // a different event
  // One character more than MAX_PATH is refused by both create and open.
  std::wstring too_long(MAX_PATH + 1, L'x');
  EXPECT_EQ(CreateEvent(nullptr, FALSE, FALSE, too_long.c_str()), nullptr);
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, too_long.c_str()), nullptr);
  CloseHandle(a);
  CloseHandle(b);
}

// Trace: a is set and closed, but b keeps the event alive, so c opens the same event and finds the
// signal; after b and c close no handle remains and the name is gone.
TEST_F(NamedEventTest, VanishesWithItsLastHandle) {
  HANDLE a = CreateEvent(nullptr, FALSE, FALSE, L"SMSWChangeEvent");
  HANDLE b = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"SMSWChangeEvent");
  ASSERT_NE(b, nullptr);
  SetEvent(a);
  CloseHandle(a);
  HANDLE c = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"SMSWChangeEvent");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);  // the same event, signal kept
  CloseHandle(b);
  CloseHandle(c);
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, L"SMSWChangeEvent"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Made anew, it starts from its own arguments.
  HANDLE again = CreateEvent(nullptr, FALSE, FALSE, L"SMSWChangeEvent");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);
  CloseHandle(again);
}

// While other is alive, names resolve in its root, as the failed OpenEvent shows; the event made
// and set there must not reach here.
TEST_F(NamedEventTest, EachTerminalRootHasItsOwnEvents) {
  HANDLE here = CreateEvent(nullptr, FALSE, FALSE, L"BatteryWarningEvent");
  ASSERT_NE(here, nullptr);
  {
    TempRoot other;
    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, L"BatteryWarningEvent"), nullptr);
    HANDLE there = CreateEvent(nullptr, FALSE, FALSE, L"BatteryWarningEvent");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    SetEvent(there);
    CloseHandle(there);
  }
  EXPECT_EQ(WaitForSingleObject(here, 0), WAIT_TIMEOUT);
  HANDLE again = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"BatteryWarningEvent");
  EXPECT_NE(again, nullptr);
  CloseHandle(again);
  CloseHandle(here);
}

// An empty name makes each create a separate unnamed event, so setting a leaves b unsignalled, and
// OpenEvent with no name is refused with ERROR_INVALID_PARAMETER.
TEST(UnnamedEventTest, EmptyNameIsUnnamedAndOpenNeedsAName) {
  HANDLE a = CreateEvent(nullptr, FALSE, FALSE, L"");
  HANDLE b = CreateEvent(nullptr, FALSE, FALSE, L"");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(a);
  CloseHandle(b);
}

}  // namespace
