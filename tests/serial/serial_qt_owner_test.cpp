// CMySerial with its owner on the Qt thread, as in the programs: the owner's
// thread sleeps in Qt's dispatcher between bytes and is woken for each send.
#include <thread>

#include "support/serial_fixture.h"

namespace {

using testing_support::pump_until;
using testing_support::SerialFixture;
using SerialQtOwner = SerialFixture;

std::vector<uint8_t> pattern(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 131) ^ (i >> 8));
  return bytes;
}

TEST_F(SerialQtOwner, EveryByteArrivesOnceAndInOrder) {
  ASSERT_EQ(open(115200), TRUE);
  // A flat-out burst, then bytes one by one, each once the last was handled, so
  // that the owner goes to sleep in between.
  const auto burst = pattern(50000);
  std::thread peer([&] { line_.write(burst); });
  ASSERT_TRUE(pump_until([&] { return received_.size() >= burst.size(); }, std::chrono::seconds(120)))
      << received_.size();
  peer.join();
  std::vector<uint8_t> sent = burst;
  for (int i = 0; i < 200; ++i) {
    uint8_t byte = static_cast<uint8_t>(i);
    sent.push_back(byte);
    line_.write(&byte, 1);
    ASSERT_TRUE(pump_until([&] { return received_.size() >= sent.size(); })) << i;
  }
  pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(received_.size(), sent.size());
  EXPECT_TRUE(received_ == sent);
}

}  // namespace
