// Waiting on a word for a change: no change is missed, and a wait with nobody
// changing the word ends at its deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kernel/wait_word.h"

namespace {

using steady = std::chrono::steady_clock;

TEST(WaitWord, AChangeBeforeTheWaitEndsItAtOnce) {
  kernel::WaitWord word;
  const uint32_t seen = word.load();
  word.advance();
  word.wake();
  word.wait(seen, steady::time_point::max());  // would never return otherwise
  EXPECT_NE(word.load(), seen);
}

TEST(WaitWord, AWaitWithoutAChangeEndsAtItsDeadline) {
  kernel::WaitWord word;
  const auto start = steady::now();
  const auto deadline = start + std::chrono::milliseconds(30);
  while (steady::now() < deadline) word.wait(word.load(), deadline);
  EXPECT_GE(steady::now() - start, std::chrono::milliseconds(30));
}

// Two threads hand a turn back and forth, each sleeping on its own word until
// the other advances it: a wake-up lost between the look and the sleep leaves
// one of them asleep until the generous deadline.
TEST(WaitWord, NoWakeUpIsLostInAPingPong) {
  constexpr int kRounds = 20000;
  kernel::WaitWord ping, pong;
  const auto deadline = steady::now() + std::chrono::seconds(120);
  auto await = [&](kernel::WaitWord& word, uint32_t seen) {
    while (word.load() == seen && steady::now() < deadline) word.wait(seen, deadline);
    return word.load() != seen;
  };
  bool partner_ok = true;
  std::thread partner([&] {
    for (int i = 0; i < kRounds && partner_ok; ++i) {
      partner_ok = await(ping, static_cast<uint32_t>(i));
      pong.advance();
      pong.wake();
    }
  });
  bool ok = true;
  for (int i = 0; i < kRounds && ok; ++i) {
    ping.advance();
    ping.wake();
    ok = await(pong, static_cast<uint32_t>(i));
  }
  partner.join();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(partner_ok);
  EXPECT_EQ(ping.load(), static_cast<uint32_t>(kRounds));
}

}  // namespace
