// Feeding a peer recorded bytes and driver signals, and reading back what it sent
// as hex, each write with its delay.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "hex.h"
#include "peer_table.h"
#include "recording_link.h"

namespace peer_testing {

using sim::Bytes;

// "02 0D 03" -> {0x02, 0x0D, 0x03}.
Bytes from_hex(const std::string& text);
// {0x02, 0x0D} -> "02 0D".
using testing_support::hex_words;
// The characters of `text` as bytes.
Bytes ascii(const std::string& text);
Bytes cat(std::initializer_list<Bytes> parts);

// One step of a script: bytes from the program or a signal of the driver.
using Step = std::variant<Bytes, sim::DriverSignal>;

// A recorded write as exchanges are written: "HEX", or "+N ms HEX" for one sent
// N ms after the one before.
std::string exchange_text(const testing_support::RecordingLink::Write& write);

// Makes the named peer with its options (failing the test when it cannot), runs
// the steps at `speed` and returns its writes.
std::vector<std::string> run(const std::string& peer, const std::vector<std::string>& options, unsigned speed,
                             const std::vector<Step>& steps);

// A recorded exchange: what the peer is given and the writes it must answer with.
struct PeerCase {
  const char* what;
  std::vector<std::string> options;
  std::vector<Step> steps;
  std::vector<std::string> writes;
  unsigned speed = 0;         // 0: the speed given to expect_exchanges
  const char* peer = nullptr;  // null: the peer given to expect_exchanges
};

void expect_exchanges(const char* peer, unsigned speed, const std::vector<PeerCase>& cases);

}  // namespace peer_testing
