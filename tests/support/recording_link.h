// The program's side of a peer's line, recorded: every write the peer sends,
// with its delay. A discard drops every write not yet taken.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "peer.h"

namespace testing_support {

class RecordingLink : public sim::PeerLink {
 public:
  struct Write {
    sim::Bytes bytes;
    std::chrono::milliseconds after;
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
  };

  RecordingLink(std::string port, unsigned speed) : port_(std::move(port)), speed_(speed) {}

  void send(std::span<const uint8_t> bytes, std::chrono::milliseconds after) override {
    writes.push_back({sim::Bytes(bytes.begin(), bytes.end()), after});
  }
  void discard_pending() override { writes.clear(); }
  unsigned speed() const override { return speed_; }
  const std::string& port_name() const override { return port_; }

  // The bytes of each write since the last take, which are forgotten.
  std::vector<sim::Bytes> take() {
    std::vector<sim::Bytes> out;
    for (Write& w : writes) out.push_back(std::move(w.bytes));
    writes.clear();
    return out;
  }

  std::vector<Write> writes;

 private:
  std::string port_;
  unsigned speed_;
};

}  // namespace testing_support
