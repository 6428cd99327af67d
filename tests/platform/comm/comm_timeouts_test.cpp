// The five COMMTIMEOUTS fields as ReadFile and WriteFile honour them.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "kernel/clock.h"
#include "scale_setting.h"
#include "support/port_fixture.h"

namespace {

using testing_support::PortFixture;
using CommTimeouts = PortFixture;
using steady = std::chrono::steady_clock;

struct ReadCase {
  const char* name;
  COMMTIMEOUTS timeouts;
  int queued;         // bytes on the line before the read
  DWORD asked;
  DWORD expected;
  DWORD at_least_ms;  // the read must have waited this long (platform time)
};

TEST_F(CommTimeouts, ReadReturnsAsTheTimeoutsSay) {
  const ReadCase cases[] = {
      {"at once with bytes", {MAXDWORD, 0, 0, 0, 0}, 3, 10, 3, 0},
      {"at once, none", {MAXDWORD, 0, 0, 0, 0}, 0, 10, 0, 0},
      {"first bytes, queued", {MAXDWORD, MAXDWORD, 5000, 0, 0}, 3, 10, 3, 0},
      {"first bytes, none come", {MAXDWORD, MAXDWORD, 100, 0, 0}, 0, 10, 0, 100},
      {"total constant", {0, 0, 100, 0, 0}, 2, 10, 2, 100},
      {"total multiplier", {0, 10, 0, 0, 0}, 0, 10, 0, 100},
      {"multiplier and constant", {0, 10, 50, 0, 0}, 1, 5, 1, 100},
      {"interval after the bytes", {30, 0, 0, 0, 0}, 3, 10, 3, 30},
      {"every byte there", {0, 0, 0, 0, 0}, 5, 5, 5, 0},
      {"more than asked", {0, 0, 100, 0, 0}, 6, 4, 4, 0},
  };
  for (const ReadCase& c : cases) {
    COMMTIMEOUTS t = c.timeouts;
    ASSERT_TRUE(SetCommTimeouts(port_, &t));
    ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR));
    wait_queued(0);
    std::vector<uint8_t> sent;
    for (int i = 0; i < c.queued; ++i) sent.push_back(static_cast<uint8_t>('a' + i));
    line_.write(sent);
    wait_queued(c.queued);

    std::vector<uint8_t> got(c.asked);
    DWORD read = 0xFFFF;
    auto start = steady::now();
    EXPECT_TRUE(ReadFile(port_, got.data(), c.asked, &read, nullptr)) << c.name;
    auto waited = steady::now() - start;
    EXPECT_EQ(read, c.expected) << c.name;
    got.resize(read);
    sent.resize(std::min<size_t>(sent.size(), c.expected));
    EXPECT_EQ(got, sent) << c.name;
    EXPECT_GE(waited, kernel::clock::real(c.at_least_ms)) << c.name;
  }
}

TEST_F(CommTimeouts, FirstBytesReadReturnsWhenABytesComes) {
  set_timeouts(MAXDWORD, MAXDWORD, 60000);
  auto read = read_async(10);
  wait_blocked();
  line_.write("xy");
  auto r = get(read);
  EXPECT_TRUE(r.ok);
  ASSERT_GE(r.count, 1u);
  EXPECT_EQ(r.bytes[0], 'x');
}

// Bytes that are on the tty, not yet in the port's queue, when a read's time is
// already up before it first waits: the read still takes them.
TEST_F(CommTimeouts, AReadOutOfTimeStillTakesWhatTheLineHolds) {
  set_timeouts(0, 0, 1);
  line_.write("ab");
  // Seen through a descriptor of its own, so that the port's queue stays empty.
  int fd = open(line_.slave_path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  pollfd ready{fd, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 20000), 1);
  close(fd);

  testing_support::ScaleSetting fast("0.000001");  // the 1 ms total is a nanosecond
  BYTE got[2] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(port_, got, 2, &read, nullptr));
  ASSERT_EQ(read, 2u);
  EXPECT_EQ(got[0], 'a');
  EXPECT_EQ(got[1], 'b');
}

TEST_F(CommTimeouts, WithoutTimeoutsReadWaitsForEveryByte) {
  set_timeouts(0, 0, 0);
  line_.write("ab");
  wait_queued(2);
  auto read = read_async(5);
  wait_blocked();  // has taken both bytes and waits for more
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  line_.write("cde");
  auto r = get(read);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
}

// Fills the line until it takes no more (nobody reads the other end).
void fill_line(HANDLE port) {
  COMMTIMEOUTS t{0, 0, 0, 0, 50};
  ASSERT_TRUE(SetCommTimeouts(port, &t));
  std::vector<uint8_t> block(1 << 20, 0x55);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port, block.data(), static_cast<DWORD>(block.size()), &written, nullptr));
  ASSERT_LT(written, block.size());
}

TEST_F(CommTimeouts, WriteTimeoutEndsAWriteTheLineCannotTake) {
  set_timeouts(0, 0, 0, 0, 200);
  std::vector<uint8_t> block(1 << 20, 0xAA);
  DWORD written = 0;
  auto start = steady::now();
  EXPECT_TRUE(WriteFile(port_, block.data(), static_cast<DWORD>(block.size()), &written, nullptr));
  EXPECT_GE(steady::now() - start, kernel::clock::real(200));
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, block.size());
}

TEST_F(CommTimeouts, WriteTimeoutGrowsWithTheBytes) {
  fill_line(port_);
  set_timeouts(0, 0, 0, 2, 0);  // 2 ms a byte
  std::vector<uint8_t> block(100, 0x11);
  DWORD written = 0xFFFF;
  auto start = steady::now();
  EXPECT_TRUE(WriteFile(port_, block.data(), 100, &written, nullptr));
  EXPECT_GE(steady::now() - start, kernel::clock::real(200));
  EXPECT_EQ(written, 0u);
}

// No time-out counts for an empty transfer, not even one that waits for ever.
TEST_F(CommTimeouts, EmptyReadAndWriteReturnAtOnce) {
  set_timeouts(0, 0, 0, 0, 0);
  auto read = read_async(0);
  auto write = write_async({});
  for (auto* call : {&read, &write}) {
    auto r = get(*call);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.count, 0u);
  }
  EXPECT_TRUE(line_.read_pending().empty());
}

TEST_F(CommTimeouts, WithoutWriteTimeoutWriteWaitsUntilTheLineTakesAll) {
  set_timeouts(0, 0, 0, 0, 0);
  std::vector<uint8_t> block(256 * 1024);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  auto write = write_async(block);
  EXPECT_EQ(line_.read(block.size(), std::chrono::seconds(20)), block);
  auto r = get(write);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.count, block.size());
}

}  // namespace
