// PurgeComm and ClearCommError.
#include "support/port_fixture.h"

namespace {

using testing_support::PortFixture;
using CommPurge = PortFixture;

TEST_F(CommPurge, RxAbortEndsAPendingReadOnly) {
  set_timeouts(0, 0, 0);
  auto read = read_async(10);
  wait_blocked();
  ASSERT_TRUE(PurgeComm(port_, PURGE_RXABORT));
  auto r = get(read);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, ERROR_OPERATION_ABORTED);
  // A read made after the purge is not aborted.
  line_.write("z");
  BYTE byte = 0;
  DWORD count = 0;
  ASSERT_TRUE(ReadFile(port_, &byte, 1, &count, nullptr));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(byte, 'z');
}

TEST_F(CommPurge, TxAbortEndsAPendingWrite) {
  set_timeouts(0, 0, 0, 0, 0);
  auto write = write_async(std::vector<uint8_t>(1 << 20, 0x42));  // more than the line holds
  wait_blocked();
  ASSERT_TRUE(PurgeComm(port_, PURGE_TXABORT));
  auto r = get(write);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, ERROR_OPERATION_ABORTED);
  EXPECT_LT(r.count, 1u << 20);
}

TEST_F(CommPurge, RxClearEmptiesTheInputQueue) {
  line_.write("hello");
  COMSTAT stat{};
  ASSERT_TRUE(testing_support::wait_until([&] {
    return ClearCommError(port_, nullptr, &stat) && stat.cbInQue == 5;
  }));
  ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR));
  DWORD errors = 1;
  ASSERT_TRUE(ClearCommError(port_, &errors, &stat));
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(stat.cbInQue, 0u);
  set_timeouts(MAXDWORD, 0, 0);
  BYTE buffer[8];
  DWORD count = 1;
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(count, 0u);
}

// A block that WriteFile has returned from is on the line: a full purge and the
// close that follow (as ClosePort does them) do not take it back.
TEST_F(CommPurge, WrittenBytesSurviveAPurgeAndClose) {
  const BYTE stop[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03};
  DWORD count = 0;
  ASSERT_TRUE(WriteFile(port_, stop, sizeof stop, &count, nullptr));
  ASSERT_TRUE(PurgeComm(port_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  EXPECT_EQ(line_.read(sizeof stop), std::vector<uint8_t>(stop, stop + sizeof stop));
}

TEST_F(CommPurge, UnknownFlagsAreRefused) {
  EXPECT_FALSE(PurgeComm(port_, 0x10));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
