// Closing and reopening CMySerial: queued bytes dropped, no message of an earlier
// opening counted against a new one, nothing left behind, and a delete that does
// not hang on a reader waiting for the owner's thread.
#include "comm/hooks.h"
#include "support/serial_fixture.h"

namespace {

using testing_support::pump_until;
using testing_support::SerialFixture;
using testing_support::wait_until;
using SerialReopen = SerialFixture;

TEST_F(SerialReopen, ReopeningAtAnotherSpeedDropsWhatWasQueued) {
  for (DWORD pause : {300u, 0u}) {
    received_.clear();
    ASSERT_EQ(open(4800), TRUE);
    // The owner does not pump: the reader takes the first byte and waits in its
    // send; the rest stays in the port's input queue.
    line_.write("ABCDEF");
    ASSERT_TRUE(wait_until([&] { return queued_in_port() == 5; })) << queued_in_port() << " " << pause;
    serial_->ClosePort();
    Sleep(pause);
    ASSERT_EQ(open(9600), TRUE) << pause;
    termios t{};
    ASSERT_EQ(tcgetattr(line_.slave(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    line_.write("xyz");
    ASSERT_TRUE(receive(3)) << pause;
    pump_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(received_, (std::vector<uint8_t>{'x', 'y', 'z'})) << pause;
    EXPECT_EQ(serial_->m_nReadPos, 3) << pause;
    EXPECT_EQ(serial_->m_nWritePos, 3u) << pause;
    serial_->ClosePort();
  }
}

DWORD ring_index(DWORD position) { return position >= SERIAL_RX_BUFFER_SIZE ? 0 : position; }

// A handler of the owner closes and reopens while the old reader's message for a
// byte it has stored waits in the owner's queue.
TEST_F(SerialReopen, MessageOfAnEarlierOpeningDoesNotShiftTheNewOne) {
  ASSERT_EQ(open(9600), TRUE);
  owner_.on_app = [&] {
    line_.write("2");
    ASSERT_TRUE(wait_until([&] { return serial_->m_nWritePos == 1; }));
    serial_->ClosePort();
    ASSERT_EQ(open(19200), TRUE);
  };
  ASSERT_TRUE(PostMessage(owner_.hwnd(), WM_APP, 0, 0));
  pump_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(received_.empty());
  EXPECT_EQ(ring_index(static_cast<DWORD>(serial_->m_nReadPos)), ring_index(serial_->m_nWritePos));
  line_.write("abc");
  ASSERT_TRUE(receive(3));
  pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(received_, (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(serial_->m_nReadPos, 3);
  EXPECT_EQ(serial_->m_nWritePos, 3u);
}

// Should such a message still come, GetByte finds no byte of the new opening.
TEST_F(SerialReopen, GetByteWithNothingStoredLeavesThePositions) {
  serial_->ClearBuffer();
  EXPECT_EQ(serial_->GetByte(), 0);
  EXPECT_EQ(serial_->m_nReadPos, 0);
  BYTE b = 7;
  serial_->PutByte(&b);
  EXPECT_EQ(serial_->GetByte(), 7);
  EXPECT_EQ(serial_->GetByte(), 0);
  EXPECT_EQ(serial_->m_nReadPos, 1);
}

TEST_F(SerialReopen, DeleteDoesNotHangOnAReaderWaitingForTheOwner) {
  int threads = testing_support::running_threads();
  ASSERT_EQ(open(9600), TRUE);
  line_.write("z");
  // The reader has stored the byte and waits in its send to this thread.
  ASSERT_TRUE(wait_until([&] { return serial_->m_nWritePos == 1; }));
  delete serial_;
  serial_ = nullptr;
  EXPECT_TRUE(received_.empty());
  EXPECT_TRUE(wait_until([&] { return testing_support::running_threads() <= threads; }));
}

TEST_F(SerialReopen, CloseEndsAReaderWaitingInItsSendWhileTheOwnerDoesNotPump) {
  const int threads = testing_support::running_threads();
  ASSERT_EQ(open(9600), TRUE);
  line_.write("zz");
  ASSERT_TRUE(wait_until([&] { return serial_->m_nWritePos == 1; }));
  serial_->ClosePort();
  // No message is handled meanwhile: the reader gives its send up by itself.
  EXPECT_TRUE(wait_until([&] { return testing_support::running_threads() <= threads; }));
  pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(received_.empty());
  EXPECT_EQ(serial_->m_nWritePos, 1u);
}

TEST_F(SerialReopen, ThousandCyclesLeaveNoDescriptorOrThread) {
  using testing_support::open_descriptors;
  using testing_support::running_threads;
  const int threads = running_threads();
  // One cycle first, so that lasting per-thread state of this thread exists.
  ASSERT_EQ(open(9600), TRUE);
  serial_->ClosePort();
  ASSERT_TRUE(wait_until([&] { return running_threads() == threads; })) << running_threads();
  const int descriptors = open_descriptors();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(open(i % 2 ? 4800 : 9600), TRUE) << i;
    if (i % 100 == 0) {
      line_.write("p");
      ASSERT_TRUE(receive(received_.size() + 1)) << i;
    }
    serial_->ClosePort();
  }
  EXPECT_EQ(received_, std::vector<uint8_t>(10, 'p'));
  EXPECT_TRUE(wait_until([&] {
    return running_threads() == threads && open_descriptors() == descriptors;
  })) << running_threads() << " threads (" << threads << " before), " << open_descriptors()
      << " descriptors (" << descriptors << " before)";
}

}  // namespace
