/*
 * Turns hex or character text into bytes and runs a peer through a script of steps. run makes a
 * new peer for each call, attaches it to a RecordingLink, then gives it each step in order: bytes
 * go to received and a driver signal goes to signalled. The link's writes come back as exchange
 * text. expect_exchanges runs every case this way and compares its writes with the expected ones.
 */
#include "support/peer_script.h"

#include <sstream>

namespace peer_testing {

Bytes from_hex(const std::string& text) {
  std::istringstream in(text);
  Bytes out;
  std::string word;
  while (in >> word) out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
  return out;
}

Bytes ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  // The parts are joined in the order given, so cat({noise, frame}) puts the noise in front of the
  // frame.
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string exchange_text(const testing_support::RecordingLink::Write& write) {
  std::string text = hex_words(write.bytes);
  // A write with no delay is bare hex. Only a nonzero delay gets the "+N ms " prefix, so a
  // recorded 120 ms gap reads "+120 ms 54 65".
  if (!write.after.count()) return text;
  return '+' + std::to_string(write.after.count()) + " ms " + text;
}

std::vector<std::string> run(const std::string& peer, const std::vector<std::string>& options, unsigned speed,
                             const std::vector<Step>& steps) {
  std::string error;
  std::unique_ptr<sim::Peer> p = sim::make_peer(peer, options, error);
  EXPECT_TRUE(p) << error;
  // A peer that cannot be made has already failed the test through the EXPECT above. It gives no
  // writes, so the steps are not run.
  if (!p) return {};
  testing_support::RecordingLink link("COM2", speed);
  // The peer is attached before any step is delivered.
  p->attached(link);
  for (const Step& step : steps) {
    if (const Bytes* bytes = std::get_if<Bytes>(&step))
      p->received(link, *bytes);
    else
      p->signalled(link, std::get<sim::DriverSignal>(step));
  }
  std::vector<std::string> writes;
  for (const auto& write : link.writes) writes.push_back(exchange_text(write));
  return writes;
}

void expect_exchanges(const char* peer, unsigned speed, const std::vector<PeerCase>& cases) {
  for (const PeerCase& c : cases)
    EXPECT_EQ(run(c.peer ? c.peer : peer, c.options, c.speed ? c.speed : speed, c.steps), c.writes) << c.what;
}

}  // namespace peer_testing
