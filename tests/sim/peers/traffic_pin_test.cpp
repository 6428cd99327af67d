// The traffic view never shows the Bluetooth module's PIN: neither in the AUTH
// command, nor in the module's answer and listing, however the bytes are split.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "BtFrame.h"
#include "peer_table.h"
#include "program_end.h"
#include "pty_port.h"
#include "secret_mask.h"
#include "temp_root.h"

namespace {

using namespace std::chrono_literals;

// A single SecretMask scans every chunk in turn, so a PIN split across chunks is still hidden.
// Each byte that scan marks hidden is printed as '*'. hidden must get at least chunk.size()
// entries.
std::string shown(const std::vector<std::string>& chunks) {
  sim::SecretMask mask;
  std::string out;
  for (const std::string& chunk : chunks) {
    std::vector<bool> hidden;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    mask.scan(bytes, hidden);
    for (size_t i = 0; i < chunk.size(); ++i) out += hidden[i] ? '*' : chunk[i];
  }
  return out;
}

TEST(SecretMask, HidesThePinWhereverItFalls) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::string expected;
  };
  // The third chunk of "split in the prefix" is built from "\0", which gives an empty string, so
  // the expected text has no trailing NUL. The framed case passes an explicit length of 23 to keep
  // its embedded NUL bytes. In the last case, "\r" ends the line before "* ", so the digits that
  // follow stay visible.
  const Case cases[] = {
      {"command", {"SET BT AUTH * 6917"}, "SET BT AUTH * ****"},
      {"answer line", {"SET BT AUTH * 6917\r\nSET BT NAME X\r\n"}, "SET BT AUTH * ****\r\nSET BT NAME X\r\n"},
      {"split in the pin", {"SET BT AUTH * 69", "17\r\n"}, "SET BT AUTH * ****\r\n"},
      {"split in the prefix", {"SET BT AU", "TH * 6917", "\0"}, "SET BT AUTH * ****"},
      {"framed, with its trailer", {std::string("\xBF\xFF\x00\x12SET BT AUTH * 6917\x00", 23)},
       std::string("\xBF\xFF\x00\x12SET BT AUTH * ****\x00", 23)},
      {"a repeated S before the prefix", {"SSET BT AUTH * 1234 "}, "SSET BT AUTH * **** "},
      {"two in a row", {"SET BT AUTH * 1\rSET BT AUTH * 22\r"}, "SET BT AUTH * *\rSET BT AUTH * **\r"},
      {"other commands untouched", {"SET BT SSP 3 0\rSET BT NAME 6917\r"}, "SET BT SSP 3 0\rSET BT NAME 6917\r"},
      {"an AUTH line without a pin", {"SET BT AUTH\r6917"}, "SET BT AUTH\r6917"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown(c.chunks), c.expected);
  }
}

TEST(TrafficPin, ModuleTrafficShowsThePinMasked) {
  testing_support::TempRoot root;
  const std::string entry = (root.path() / "dev" / "COM3").string();
  sim::PtyPort port("COM3", entry);
  std::string error;
  auto peer = sim::make_peer("bt-module", {}, error);
  ASSERT_TRUE(peer) << error;
  port.set_peer("bt-module", std::move(peer));
  // The module is powered on and reset before the port is opened. The program then waits for
  // "READY." before sending anything.
  port.signal(sim::DriverSignal::bt_power_on);
  port.signal(sim::DriverSignal::bt_reset);
  testing_support::ProgramEnd program(entry, B115200);
  ASSERT_TRUE(program.ok());
  std::string answer;
  ASSERT_TRUE(program.read_until(answer, "READY."));
  // The AUTH command and then "SET" are each framed for the control link. The answer is read up to
  // "SET CONTROL CONFIG", so it holds the command's answer and the listing.
  for (const char* command : {"SET BT AUTH * 6917", "SET"}) {
    const std::vector<BYTE> frame = bt_make_frame(BT_CONTROL_LINK, command, std::strlen(command));
    ASSERT_TRUE(program.write_bytes(frame));
  }
  ASSERT_TRUE(program.read_until(answer, "SET CONTROL CONFIG"));
  // The program still receives the real PIN. Masking applies only to what the traffic log shows.
  ASSERT_NE(answer.find("SET BT AUTH * 6917"), std::string::npos);  // the module itself is unchanged
  auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  // "AUTH * " then the PIN masked: in the command, its answer and the listing.
  const std::string masked = "41 55 54 48 20 2A 20 ** ** ** **";
  // The passages of each way joined, since one write may be logged in pieces. A
  // write is logged just after it reaches the line, so wait for the listing's.
  std::string traffic, to_peer, to_program;
  // The log keeps growing, so both strings are rebuilt from scratch on each try. A line whose
  // second token is "program>peer" adds its bytes, taken from the second space on, to to_peer, and
  // every other line goes to to_program. Lines with fewer than two spaces are skipped.
  testing_support::eventually([&] {
    traffic = port.traffic().format();
    to_peer.clear();
    to_program.clear();
    size_t start = 0;
    while (start < traffic.size()) {
      const size_t end = traffic.find('\n', start);
      const std::string line = traffic.substr(start, end - start);
      // The last line may have no newline. In that case end is npos, substr takes the rest, and
      // the loop stops.
      start = end == std::string::npos ? traffic.size() : end + 1;
      const size_t space = line.find(' ');
      const size_t bytes = line.find(' ', space + 1);
      if (space == std::string::npos || bytes == std::string::npos) continue;
      (line.compare(space + 1, 12, "program>peer") == 0 ? to_peer : to_program) += line.substr(bytes);
    }
    // The wait ends once both the answer's and the listing's masked PINs have been logged.
    return count(to_program, masked) >= 2;
  }, 10s);
  // The PIN's digits as hex words must not appear in either direction.
  for (const std::string* way : {&to_peer, &to_program}) EXPECT_EQ(count(*way, "36 39 31 37"), 0u) << traffic;
  // There is exactly one masked PIN toward the peer, the command's, and two toward the program.
  EXPECT_EQ(count(to_peer, masked), 1u) << traffic;
  EXPECT_EQ(count(to_program, masked), 2u) << traffic;
}

}  // namespace
