// The receive ring and the hand-over of every byte to the owner.
#include <thread>

#include "comm/hooks.h"
#include "support/serial_fixture.h"

namespace {

using testing_support::pump_until;
using testing_support::SerialFixture;
using SerialRing = SerialFixture;

// Fills count bytes from a fixed-seed linear congruential sequence, taking bits 16 to 23 of each
// state, so every run sends the same bytes and a lost, doubled or swapped byte shows as a
// mismatch.
std::vector<uint8_t> pattern(size_t count) {
  std::vector<uint8_t> bytes(count);
  uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

TEST_F(SerialRing, PositionsWrapAt4096AndByte4097GoesToIndexZero) {
  ASSERT_EQ(open(115200), TRUE);
  // Each handled message records the read and write positions right after its GetByte, so the wrap
  // can be seen byte by byte.
  std::vector<std::pair<int, DWORD>> positions;
  owner_.on_serial_byte = [&] {
    received_.push_back(serial_->GetByte());
    positions.emplace_back(serial_->m_nReadPos, serial_->m_nWritePos);
  };
  auto sent = pattern(4097);
  line_.write(sent);
  ASSERT_TRUE(receive(4097)) << received_.size();
  EXPECT_EQ(received_, sent);
  // After byte 4096 both positions stand at 4096, not 0: the wrap happens only when the next byte
  // is stored, which puts byte 4097 at index 0 and both positions at 1.
  EXPECT_EQ(positions[4095], std::make_pair(4096, DWORD{4096}));
  EXPECT_EQ(positions[4096], std::make_pair(1, DWORD{1}));
  EXPECT_EQ(serial_->m_rxBuf[0], sent[4096]);
}

TEST_F(SerialRing, PutAndGetWrapTheSameWay) {
  auto bytes = pattern(4100);
  serial_->ClearBuffer();
  // Filling the whole ring leaves the write position at 4096, the same place the reader path
  // reaches in the previous test.
  serial_->PutBytes(bytes.data(), 4096);
  EXPECT_EQ(serial_->m_nWritePos, 4096u);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(serial_->GetByte(), bytes[i]);
  serial_->PutBytes(bytes.data() + 4096, 4);
  // Four more bytes wrap first and land at indexes 0 to 3, so the position becomes 4.
  EXPECT_EQ(serial_->m_nWritePos, 4u);
  EXPECT_EQ(serial_->m_rxBuf[0], bytes[4096]);
  for (int i = 4096; i < 4100; ++i) EXPECT_EQ(serial_->GetByte(), bytes[i]);
  EXPECT_EQ(serial_->m_nReadPos, 4);
}

TEST_F(SerialRing, CtsChangeWakesTheReaderWithoutAReadOrMessage) {
  ASSERT_EQ(open(9600), TRUE);
  HANDLE port = serial_->m_hPort;
  // One blocked call means the reader is waiting on the port's events; the count of finished waits
  // is taken before the status changes.
  ASSERT_TRUE(testing_support::wait_until([&] { return comm::blocked_calls(port) == 1; }));
  long long waits = comm::finished_event_waits(port);
  ASSERT_TRUE(comm::inject_modem_status(port, MS_CTS_ON));
  // The reader's wait ended and it waits again, having read and sent nothing.
  ASSERT_TRUE(testing_support::wait_until([&] {
    // A finished wait with the reader blocked again shows it woke for the CTS event and went back
    // to waiting.
    return comm::finished_event_waits(port) > waits && comm::blocked_calls(port) == 1;
  }));
  pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(received_.empty());
  // Nothing was stored: a CTS change alone adds no byte to the ring.
  EXPECT_EQ(serial_->m_nWritePos, 0u);
  line_.write("q");
  ASSERT_TRUE(receive(1));
  EXPECT_EQ(received_, std::vector<uint8_t>{'q'});
}

TEST_F(SerialRing, NoByteLostDuplicatedOrReorderedWhenThePeerWritesFlatOut) {
  ASSERT_EQ(open(115200), TRUE);
  const auto sent = pattern(100000);
  received_.reserve(sent.size());
  // The peer writes on its own thread so that this thread can keep pumping the owner's messages
  // meanwhile.
  std::thread peer([&] { line_.write(sent); });
  bool all = pump_until([&] { return received_.size() >= sent.size(); },
                        std::chrono::seconds(120));
  peer.join();
  ASSERT_TRUE(all) << received_.size();
  // Nothing more arrives after the last byte.
  pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(received_.size(), sent.size());
  EXPECT_TRUE(received_ == sent);
  // With every byte handed over, the read position has caught up with the write position.
  EXPECT_EQ(static_cast<DWORD>(serial_->m_nReadPos), serial_->m_nWritePos);
}

}  // namespace
