// Named events between processes of one terminal root.
#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "kernel/events.h"
#include "kernel/object.h"
#include "peer_process.h"
#include "temp_root.h"
#include "winbase.h"

using testing_support::PeerProcess;
using testing_support::TempRoot;

namespace {

// Each PeerProcess below starts this helper with a command word first (signal, wait, hold or
// lock), followed by an event name and, for wait, a timeout in milliseconds.
constexpr const char* kPeer = "kernel_event_peer";

// The fixture's only job is root_, so each test here works in a fresh terminal root and its named
// events do not meet those of other tests.
class EventProcessTest : public ::testing::Test {
 protected:
  TempRoot root_;
};

TEST_F(EventProcessTest, OtherProcessWakesOurWait) {
  // The event is created before the peer starts so that the peer finds the name;
  // OpenOfMissingNameInOtherProcessFails shows that a peer given an unknown name exits with 2.
  HANDLE h = CreateEvent(nullptr, FALSE, FALSE, L"GMChangeEvent");
  ASSERT_NE(h, nullptr);
  PeerProcess peer(kPeer, {"signal", "GMChangeEvent"});
  ASSERT_TRUE(peer.started());
  // The 30000 ms bound keeps a lost cross-process wake from hanging the run; WAIT_OBJECT_0 means
  // the peer's SetEvent reached our waiting thread.
  EXPECT_EQ(WaitForSingleObject(h, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(peer.wait_exit(), 0);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);  // auto-reset: taken by our wait
  CloseHandle(h);
}

TEST_F(EventProcessTest, OurSignalWakesOtherProcess) {
  HANDLE h = CreateEvent(nullptr, FALSE, FALSE, L"SMSWChangeEvent");
  PeerProcess peer(kPeer, {"wait", "SMSWChangeEvent", "30000"});
  // The "ready" line is the handshake that the peer has opened the event, so the waiter count
  // polled next refers to the peer's wait.
  ASSERT_EQ(peer.read_line(), "ready");
  // Signal only once the peer sleeps, so that the wake itself is what is tested.
  ASSERT_TRUE(testing_support::eventually([&] { return kernel::event_waiter_count(h) == 1; }));
  SetEvent(h);
  EXPECT_EQ(peer.wait_exit(), 0);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);  // the peer took the one signal
  CloseHandle(h);
}

// Only the named event can be signalled from another process, so the wait must wake on the second
// handle while the unnamed one stays untouched.
TEST_F(EventProcessTest, OtherProcessWakesWaitOnSeveralObjects) {
  HANDLE local = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE named = CreateEvent(nullptr, FALSE, FALSE, L"ACOnEvent");
  HANDLE both[] = {local, named};
  // The wait runs on its own thread because the peer can only be started, and the signal sent,
  // while this thread is free.
  auto waiting = std::async(std::launch::async, [&] { return WaitForMultipleObjects(2, both, FALSE, 30000); });
  // The peer starts only once the background wait is registered on the named event, so the signal
  // cannot arrive before the wait and be taken by the zero-timeout path instead.
  ASSERT_TRUE(testing_support::eventually([&] { return kernel::event_waiter_count(named) == 1; }));
  PeerProcess peer(kPeer, {"signal", "ACOnEvent"});
  // WAIT_OBJECT_0 + 1 is index 1 of both, the named event; WAIT_OBJECT_0 would mean the unnamed
  // local fired, which nothing signals.
  EXPECT_EQ(waiting.get(), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(peer.wait_exit(), 0);
  CloseHandle(local);
  CloseHandle(named);
}

TEST_F(EventProcessTest, OpenOfMissingNameInOtherProcessFails) {
  PeerProcess peer(kPeer, {"signal", "NoSuchEvent"});
  // Exit code 2 tells a failed open apart from the 0 that the signalling tests expect.
  EXPECT_EQ(peer.wait_exit(), 2);
}

TEST_F(EventProcessTest, EventVanishesWhenItsLastHolderIsKilled) {
  PeerProcess peer(kPeer, {"hold", "ACOffEvent"});
  ASSERT_EQ(peer.read_line(), "ready");
  HANDLE ours = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"ACOffEvent");
  ASSERT_NE(ours, nullptr);
  // Closing our own handle must not remove the event, since the peer's handle still counts as a
  // holder; the reopen below proves it.
  CloseHandle(ours);
  // The peer still holds it.
  ours = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"ACOffEvent");
  ASSERT_NE(ours, nullptr);
  CloseHandle(ours);
  // The peer never closes its handle itself, so the event can only go away if a killed process's
  // handles are released on its death.
  peer.kill_and_reap();
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, L"ACOffEvent"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(EventProcessTest, KilledLockHolderDoesNotWedgeTheNextUser) {
  // This handle keeps CAM_BUFFER_HANDLE_0 alive across the peer's death, so the reopen in next_use
  // finds the event that existed while the lock was taken.
  HANDLE before = CreateEvent(nullptr, TRUE, FALSE, L"CAM_BUFFER_HANDLE_0");
  ASSERT_NE(before, nullptr);
  PeerProcess peer(kPeer, {"lock"});
  ASSERT_EQ(peer.read_line(), "locked");
  peer.kill_and_reap();
  // The checks run on another thread because, if the killed peer's lock were never released, these
  // calls would block forever and only a timed wait can notice that.
  auto next_use = std::async(std::launch::async, [] {
    HANDLE h = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"CAM_BUFFER_HANDLE_0");
    // The event is manual-reset, so SetEvent followed by a zero-timeout wait must report it
    // signalled; each step needs the lock the peer held.
    bool ok = h && SetEvent(h) && WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    // Creating a new name with initial state TRUE exercises the create path as well as the open
    // path after the peer's death.
    HANDLE fresh = CreateEvent(nullptr, FALSE, TRUE, L"CAM_BUFFER_HANDLE_1");
    ok = ok && fresh && WaitForSingleObject(fresh, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    CloseHandle(fresh);
    return ok;
  });
  if (next_use.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the segment lock stayed with the killed process";
    std::_Exit(1);  // the stuck thread cannot be joined
  }
  EXPECT_TRUE(next_use.get());
  CloseHandle(before);
}

}  // namespace

// This test builds its own TempRoot, so the listing sees only the four events made here and those
// the peers open in the same root.
TEST(EventListing, CountsSignalsAndHoldersAcrossProcesses) {
  TempRoot root;
  HANDLE one = CreateEvent(nullptr, FALSE, FALSE, L"CAM_BUFFER_HANDLE_1");
  // Creating an existing name opens the same event, which is why CAM_BUFFER_HANDLE_1 lists this
  // process with 2 handles.
  HANDLE again = CreateEvent(nullptr, FALSE, FALSE, L"CAM_BUFFER_HANDLE_1");
  HANDLE zero = CreateEvent(nullptr, TRUE, FALSE, L"CAM_BUFFER_HANDLE_0");
  HANDLE other = CreateEvent(nullptr, FALSE, FALSE, L"GMChangeEvent");
  ASSERT_TRUE(one && again && zero && other);
  PeerProcess holder(kPeer, {"hold", "CAM_BUFFER_HANDLE_0"});
  ASSERT_EQ(holder.read_line(), "ready");
  // The signaller exits before the listing, so it is not among the holders; its single SetEvent
  // leaves the manual-reset event signalled with signals=1.
  PeerProcess signaller(kPeer, {"signal", "CAM_BUFFER_HANDLE_0"});
  ASSERT_EQ(signaller.wait_exit(), 0);
  // Signals count every pulse and set: two pulses plus one SetEvent give signals=3, while the
  // ResetEvent adds none and leaves the auto-reset event unsignalled.
  PulseEvent(one);
  PulseEvent(again);
  SetEvent(one);
  ResetEvent(one);  // not a signal

  const std::string me = std::to_string(getpid());
  const std::string peer = std::to_string(holder.pid());
  std::vector<std::string> lines;
  // The prefix filter keeps GMChangeEvent out of the lines; the expected vector lists _0 before
  // _1.
  for (const auto& e : kernel::list_named_events(L"CAM_BUFFER_HANDLE_")) lines.push_back(kernel::format_named_event(e));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "CAM_BUFFER_HANDLE_0\tmanual\tsignalled\tsignals=1\tholders=" + me + ":1," + peer + ":1",
                       "CAM_BUFFER_HANDLE_1\tauto\tunsignalled\tsignals=3\tholders=" + me + ":2",
                   }));

  // A holder that died is forgotten; an event nobody holds is not listed.
  holder.kill_and_reap();
  // Once the holder is killed and this handle closed, CAM_BUFFER_HANDLE_0 has no holder left and
  // drops out of the listing.
  CloseHandle(zero);
  lines.clear();
  // The shorter prefix "CAM_" still matches the remaining name, so the filter works on a leading
  // part of the name, not on whole words.
  for (const auto& e : kernel::list_named_events(L"CAM_")) lines.push_back(kernel::format_named_event(e));
  EXPECT_EQ(lines, std::vector<std::string>{"CAM_BUFFER_HANDLE_1\tauto\tunsignalled\tsignals=3\tholders=" + me + ":2"});
  // With no prefix every named event is listed: CAM_BUFFER_HANDLE_1 and GMChangeEvent, hence 2.
  EXPECT_EQ(kernel::list_named_events().size(), 2u);
  CloseHandle(one);
  CloseHandle(again);
  CloseHandle(other);
}
