// A simulated port seen from the program's side: the device entry is a tty, bytes
// reach the peer and its answers come back in order, the traffic is kept, and an
// absent peer leaves no entry.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "eventually.h"
#include "peer_table.h"
#include "program_end.h"
#include "pty_pair.h"
#include "pty_port.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const sim::Bytes kFrame{0x02, 0x09, 0x00, 0x05, 0x0D, 0x02, 0x03, 0xDA, 0x71};

using testing_support::ProgramEnd;

std::unique_ptr<sim::Peer> peer(const char* name, std::vector<std::string> options = {}) {
  std::string error;
  auto p = sim::make_peer(name, std::move(options), error);
  EXPECT_TRUE(p) << error;
  return p;
}

// Notes the speed the port had when bytes arrived.
class SpeedProbe : public sim::Peer {
 public:
  explicit SpeedProbe(std::atomic<unsigned>& seen) : seen_(seen) {}
  void received(sim::PeerLink& link, std::span<const uint8_t>) override { seen_ = link.speed(); }

 private:
  std::atomic<unsigned>& seen_;
};

class PtyPortTest : public ::testing::Test {
 protected:
  testing_support::TempRoot root_;
  fs::path entry_ = root_.path() / "dev" / "COM2";
};

TEST_F(PtyPortTest, EchoComesBackThroughTheEntry) {
  sim::PtyPort port("COM2", entry_.string());
  port.set_peer("echo", peer("echo"));
  ASSERT_TRUE(fs::is_symlink(entry_));
  ProgramEnd program(entry_, B115200);
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(program.write_bytes({'a', 'b', 'c'}));
  EXPECT_EQ(program.read_bytes(3), "abc");
  // The port notes what it wrote just after the write: the program may read first.
  std::string traffic;
  EXPECT_TRUE(testing_support::wait_until([&] {
    traffic = port.traffic().format();
    return traffic.find("peer>program 61") != std::string::npos;
  })) << traffic;
  EXPECT_NE(traffic.find("program>peer 61 62 63"), std::string::npos) << traffic;
}

TEST_F(PtyPortTest, SplitAnswerArrivesWholeAndInOrder) {
  sim::PtyPort port("COM2", entry_.string());
  port.set_peer("uart-loop --split --stray", peer("uart-loop", {"--split", "--stray"}));
  ProgramEnd program(entry_, B9600);
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(program.write_bytes(kFrame));
  EXPECT_EQ(program.read_bytes(20), "~UART Test Complete.");
  ASSERT_TRUE(program.write_bytes(kFrame));
  EXPECT_EQ(program.read_bytes(19), "UART Test Complete.");
}

TEST_F(PtyPortTest, PeerSeesTheSpeedTheProgramSet) {
  std::atomic<unsigned> seen{0};
  sim::PtyPort port("COM2", entry_.string());
  port.set_peer("probe", std::make_unique<SpeedProbe>(seen));
  for (auto [code, baud] : {std::pair{B4800, 4800u}, std::pair{B19200, 19200u}}) {
    seen = 0;
    ProgramEnd program(entry_, code);
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(program.write_bytes({0x54}));
    testing_support::eventually([&] { return seen != 0; }, 10s);
    EXPECT_EQ(seen, baud);
  }
}

TEST_F(PtyPortTest, AbsentPeerHasNoEntryAndSwapsBack) {
  sim::PtyPort port("COM2", entry_.string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(entry_)));  // absent until a peer comes
  port.set_peer("echo", peer("echo"));
  EXPECT_TRUE(fs::is_symlink(entry_));
  port.set_peer("absent", nullptr);
  EXPECT_FALSE(fs::exists(fs::symlink_status(entry_)));
  EXPECT_EQ(port.peer_description(), "absent");
  port.set_peer("uart-loop", peer("uart-loop"));
  ProgramEnd program(entry_, B115200);
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(program.write_bytes(kFrame));
  EXPECT_EQ(program.read_bytes(19), "UART Test Complete.");
}

TEST_F(PtyPortTest, ProgramMayCloseAndReopenThePort) {
  sim::PtyPort port("COM2", entry_.string());
  port.set_peer("echo", peer("echo"));
  for (int round = 0; round < 3; ++round) {
    ProgramEnd program(entry_, B9600);
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(program.write_bytes({uint8_t('0' + round)}));
    EXPECT_EQ(program.read_bytes(1), std::string(1, char('0' + round)));
  }
}

// A program that writes to an echo and never reads: the answers waiting for it
// stay bounded and its writes come to wait; once it reads, every byte comes back
// in order.
TEST_F(PtyPortTest, AnswersWaitingForTheProgramAreBoundedAndTheWriterWaits) {
  constexpr size_t kLimit = 4096;
  sim::PtyPort port("COM2", entry_.string(), kLimit);
  port.set_peer("echo", peer("echo"));
  int fd = open(entry_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, B921600);
  tcsetattr(fd, TCSANOW, &t);
  constexpr size_t kTotal = 512 << 10;  // far more than every buffer on the way holds
  sim::Bytes sent(kTotal);
  for (size_t i = 0; i < kTotal; ++i) sent[i] = static_cast<uint8_t>(i % 251);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::atomic<size_t> written{0};
  std::atomic<bool> give_up{false};
  std::thread writer([&] {
    while (written < kTotal && !give_up) {
      ssize_t n = write(fd, sent.data() + written, std::min<size_t>(4096, kTotal - written));
      if (n > 0) {
        written += static_cast<size_t>(n);
        continue;
      }
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  });
  ASSERT_TRUE(testing_support::wait_until(
      [&] { return port.waiting_bytes() >= kLimit; }));
  EXPECT_LT(written.load(), kTotal);
  EXPECT_LE(port.waiting_bytes(), kLimit + 4096);
  sim::Bytes got;
  got.reserve(kTotal);
  uint8_t buffer[4096];
  while (got.size() < kTotal) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
    EXPECT_LE(port.waiting_bytes(), kLimit + 4096);
  }
  give_up = true;
  writer.join();
  close(fd);
  EXPECT_EQ(got.size(), kTotal);
  EXPECT_TRUE(got == sent);
}

}  // namespace
