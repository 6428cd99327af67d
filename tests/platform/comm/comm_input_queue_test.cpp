// The port's input queue: sized by SetupComm, read one byte at a time in order,
// counted by cbInQue, emptied by PURGE_RXCLEAR and by a new opening, and seen by
// WaitCommEvent even when the line itself holds nothing more.
#include "support/port_fixture.h"

namespace {

using testing_support::PortFixture;
using CommInputQueue = PortFixture;

std::vector<uint8_t> pattern(size_t count) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(i * 7 + 1);
  return out;
}

// Reads `count` bytes one ReadFile call per byte, as the serial class does.
std::vector<uint8_t> read_bytewise(HANDLE port, size_t count) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count; ++i) {
    BYTE byte = 0;
    DWORD got = 0;
    if (!ReadFile(port, &byte, 1, &got, nullptr) || got != 1) break;
    out.push_back(byte);
  }
  return out;
}

TEST_F(CommInputQueue, HoldsAtMostItsSizeAndLosesNothingBeyond) {
  ASSERT_TRUE(SetupComm(port_, 16, 16));
  set_timeouts(50, 1, 1000);
  const auto sent = pattern(100);
  line_.write(sent);
  // The queue takes 16; the rest waits on the line.
  wait_queued(16);
  EXPECT_TRUE(testing_support::wait_until([&] { return line_.queued_for_program() == 100 - 16; }));
  auto first = read_bytewise(port_, 10);
  // Reading made room: the queue is full again from the line.
  EXPECT_EQ(queued(), 16);
  auto rest = read_bytewise(port_, 90);
  first.insert(first.end(), rest.begin(), rest.end());
  EXPECT_EQ(first, sent);
  EXPECT_EQ(queued(), 0);
}

TEST_F(CommInputQueue, DefaultSizeIs4096) {
  set_timeouts(50, 1, 1000);
  const auto sent = pattern(5000);
  line_.write(sent);
  wait_queued(4096);
  EXPECT_TRUE(testing_support::wait_until([&] { return line_.queued_for_program() == 5000 - 4096; }));
  EXPECT_EQ(read_bytewise(port_, sent.size()), sent);
}

TEST_F(CommInputQueue, RxClearDropsTheQueueAndWhatWaitsOnTheLine) {
  ASSERT_TRUE(SetupComm(port_, 8, 8));
  line_.write(pattern(20));
  wait_queued(8);
  ASSERT_TRUE(testing_support::wait_until([&] { return line_.queued_for_program() == 12; }));
  ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR));
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(line_.queued_for_program(), 0);
  line_.write("z");
  set_timeouts(50, 1, 1000);
  EXPECT_EQ(read_bytewise(port_, 1), std::vector<uint8_t>{'z'});
}

TEST_F(CommInputQueue, RxcharWhileOnlyTheQueueHoldsBytes) {
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
  set_timeouts(50, 1, 1000);
  line_.write("abc");
  wait_queued(3);
  ASSERT_EQ(read_bytewise(port_, 1), std::vector<uint8_t>{'a'});
  ASSERT_EQ(line_.queued_for_program(), 0);  // the other two are the port's now
  DWORD events = 0;
  ASSERT_TRUE(WaitCommEvent(port_, &events, nullptr));
  EXPECT_EQ(events, EV_RXCHAR);
  EXPECT_EQ(read_bytewise(port_, 2), (std::vector<uint8_t>{'b', 'c'}));
}

// Bytes another thread's call moved off the line still end a pending wait.
TEST_F(CommInputQueue, AWaitEndsWhenAnotherCallTakesTheBytesOffTheLine) {
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
  auto wait = wait_event_async();
  wait_blocked();
  line_.write("q");
  wait_queued(1);  // this thread's ClearCommError has taken it into the queue
  auto r = get(wait);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.count, EV_RXCHAR);
}

TEST_F(CommInputQueue, ANewOpeningStartsEmpty) {
  set_timeouts(50, 1, 1000);
  line_.write("abcdef");
  wait_queued(6);
  ASSERT_EQ(read_bytewise(port_, 1), std::vector<uint8_t>{'a'});
  ASSERT_TRUE(CloseHandle(port_));
  port_ = open_port();
  ASSERT_NE(port_, INVALID_HANDLE_VALUE);
  EXPECT_EQ(queued(), 0);
  line_.write("x");
  set_timeouts(50, 1, 1000);
  EXPECT_EQ(read_bytewise(port_, 1), std::vector<uint8_t>{'x'});
}

TEST_F(CommInputQueue, ShrinkingKeepsWhatIsQueued) {
  set_timeouts(50, 1, 1000);
  const auto sent = pattern(40);
  line_.write(sent);
  wait_queued(40);
  ASSERT_TRUE(SetupComm(port_, 4, 4));
  EXPECT_EQ(queued(), 40);
  auto got = read_bytewise(port_, 30);
  EXPECT_EQ(queued(), 10);
  auto rest = read_bytewise(port_, 10);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, sent);
  line_.write(pattern(10));
  wait_queued(4);
}

}  // namespace
