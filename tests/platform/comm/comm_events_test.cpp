// Event mask and WaitCommEvent: received bytes, modem line changes, a new mask.
#include <memory>
#include <mutex>

#include "support/port_fixture.h"

namespace {

using testing_support::PortFixture;
using CommEvents = PortFixture;

// The byte is written only after the wait has blocked, so EV_RXCHAR must come from data that
// arrives during the wait.
TEST_F(CommEvents, ArrivingBytesEndTheWaitWithRxchar) {
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR | EV_CTS));
  auto wait = wait_event_async();
  wait_blocked();
  line_.write("x");
  auto r = get(wait);
  EXPECT_TRUE(r.ok);
  // EV_CTS is in the mask but did not happen, so it must not be reported.
  EXPECT_EQ(r.count, EV_RXCHAR);
}

// The bytes are already queued before WaitCommEvent is called, so a synchronous call must return
// at once.
TEST_F(CommEvents, QueuedBytesReportRxcharAtOnce) {
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
  line_.write("xyz");
  wait_queued(3);
  DWORD events = 0;
  ASSERT_TRUE(WaitCommEvent(port_, &events, nullptr));
  EXPECT_EQ(events, EV_RXCHAR);
}

// A mask change made while a wait is pending must end that wait with TRUE and an event value of 0.
TEST_F(CommEvents, NewMaskFromAnotherThreadEndsTheWaitWithZero) {
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR | EV_CTS));
  auto wait = wait_event_async();
  wait_blocked();
  ASSERT_TRUE(SetCommMask(port_, 0));
  auto r = get(wait);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.count, 0u);
  // Starting at 1 means a GetCommMask that writes nothing cannot pass the check for 0.
  DWORD mask = 1;
  ASSERT_TRUE(GetCommMask(port_, &mask));
  EXPECT_EQ(mask, 0u);
  // With no mask there is nothing to wait for.
  EXPECT_FALSE(WaitCommEvent(port_, &mask, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The hook holds the wait after it counts as blocked and before it looks at the
// port: a mask set in that window still ends it, TRUE with 0.
TEST_F(CommEvents, ANewMaskSetOnceTheWaitCountsAsBlockedEndsIt) {
  // The window is tried with a zero mask and with a non-zero one.
  for (DWORD new_mask : {DWORD{0}, DWORD{EV_RXCHAR}}) {
    ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR | EV_CTS));
    std::promise<void> enlisted, masked;
    std::shared_future<void> mask_set = masked.get_future().share();
    // The once_flag sits in a shared_ptr, so every copy of the hook shares it and only the first
    // call stops inside.
    auto once = std::make_shared<std::once_flag>();
    comm::set_event_wait_hook([&enlisted, mask_set, once] {
      std::call_once(*once, [&] {
        enlisted.set_value();
        mask_set.wait();
      });
    });
    // The hook is cleared when the scope ends, including early exits through ASSERT.
    struct Unhook {
      ~Unhook() { comm::set_event_wait_hook({}); }
    } unhook;
    auto wait = wait_event_async();
    // Returns once the waiting thread has reached the hook, that is, while it is inside the
    // window.
    enlisted.get_future().wait();
    // At this point the port counts exactly one blocked call.
    EXPECT_EQ(comm::blocked_calls(port_), 1);
    ASSERT_TRUE(SetCommMask(port_, new_mask));
    masked.set_value();
    if (wait.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the wait missed the mask " << new_mask;
      line_.write("x");  // ends a wait that still watches EV_RXCHAR
    }
    auto r = wait.get();
    EXPECT_TRUE(r.ok) << "mask " << new_mask << ": error " << r.error;
    EXPECT_EQ(r.count, 0u) << "mask " << new_mask;
  }
}

// A CTS change alone must end the wait with EV_CTS. The modem status must then read back as set,
// and no bytes may be queued.
TEST_F(CommEvents, CtsChangeEndsTheWaitWithoutABytes) {
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR | EV_CTS));
  auto wait = wait_event_async();
  wait_blocked();
  ASSERT_TRUE(comm::inject_modem_status(port_, MS_CTS_ON));
  auto r = get(wait);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.count, EV_CTS);
  DWORD status = 0;
  ASSERT_TRUE(GetCommModemStatus(port_, &status));
  EXPECT_EQ(status, MS_CTS_ON);
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(port_, nullptr, &stat));
  EXPECT_EQ(stat.cbInQue, 0u);
}

// In each row the line change must not count. The byte written afterwards must end the wait with
// EV_RXCHAR alone.
TEST_F(CommEvents, OnlyChangedLinesOfTheMaskCount) {
  struct Case {
    const char* name;
    DWORD mask;
    DWORD before;
    DWORD after;
  };
  const Case cases[] = {
      {"CTS not in the mask", EV_RXCHAR, 0, MS_CTS_ON},
      {"CTS unchanged", EV_RXCHAR | EV_CTS, MS_CTS_ON, MS_CTS_ON},
      {"another line changed", EV_RXCHAR | EV_CTS, MS_CTS_ON, MS_CTS_ON | MS_DSR_ON},
  };
  for (const Case& c : cases) {
    // The starting status is set before the mask, so it is the baseline that the later change is
    // compared against.
    ASSERT_TRUE(comm::inject_modem_status(port_, c.before));
    ASSERT_TRUE(SetCommMask(port_, c.mask));
    auto wait = wait_event_async();
    wait_blocked();
    ASSERT_TRUE(comm::inject_modem_status(port_, c.after));
    line_.write("b");
    auto r = get(wait);
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.count, EV_RXCHAR) << c.name;
    // The purge empties the queue so the next row starts with no bytes.
    ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR));
    wait_queued(0);
  }
}

// The DSR change happens before the wait starts, yet the next wait still reports it and returns at
// once.
TEST_F(CommEvents, ChangeBetweenWaitsIsReportedByTheNextWait) {
  ASSERT_TRUE(SetCommMask(port_, EV_CTS | EV_DSR));
  ASSERT_TRUE(comm::inject_modem_status(port_, MS_DSR_ON));
  DWORD events = 0;
  ASSERT_TRUE(WaitCommEvent(port_, &events, nullptr));
  EXPECT_EQ(events, EV_DSR);
}

TEST_F(CommEvents, UnknownEventBitsAreRefused) {
  EXPECT_FALSE(SetCommMask(port_, 0x10000));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
