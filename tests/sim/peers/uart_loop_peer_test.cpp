// The port-test fixture and the two plain peers: recorded bytes in, bytes out;
// which frames the fixture answers, in any pieces, and how the answer goes out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_table.h"
#include "recording_link.h"
#include "support/peer_script.h"

namespace {

using namespace peer_testing;

const Bytes kTestFrame = from_hex("02 09 00 05 0D 02 03 DA 71");
const std::string kAnswer = "55 41 52 54 20 54 65 73 74 20 43 6F 6D 70 6C 65 74 65 2E";  // "UART Test Complete."

TEST(PlainPeers, AnswerRecordedBytes) {
  expect_exchanges("uart-loop", 9600, {
      {"test frame", {}, {kTestFrame}, {kAnswer}},
      {"test frame after noise, in pieces", {},
       {from_hex("00 02 09"), from_hex("00 05 0D 02"), from_hex("03 DA 71")}, {kAnswer}},
      {"another frame", {}, {from_hex("02 09 00 05 0D 02 03 DA 70")}, {}},
      {"--never", {"--never"}, {kTestFrame}, {}},
      {"--after 2", {"--after", "2"}, {kTestFrame, kTestFrame, kTestFrame}, {kAnswer}},
      {"--split", {"--split"}, {kTestFrame},
       {"55 41 52 54 20", "+120 ms 54 65 73 74 20 43 6F 6D", "+120 ms 70 6C 65 74 65 2E"}},
      {"--stray", {"--stray"}, {kTestFrame, kTestFrame}, {"7E", kAnswer, kAnswer}},
      {"echo", {}, {from_hex("01 02 03"), from_hex("FF")}, {"01 02 03", "FF"}, 0, "echo"},
      {"silent", {}, {kTestFrame}, {}, 0, "silent"},
  });
}

}  // namespace

// On a link that records each write with its bytes and delay.
namespace {
namespace on_a_link {


using namespace std::chrono_literals;
using testing_support::RecordingLink;

const sim::Bytes kFrame{0x02, 0x09, 0x00, 0x05, 0x0D, 0x02, 0x03, 0xDA, 0x71};
const std::string kAnswer = "UART Test Complete.";

std::unique_ptr<sim::Peer> make(std::vector<std::string> options) {
  std::string error;
  auto peer = sim::make_peer("uart-loop", std::move(options), error);
  EXPECT_TRUE(peer) << error;
  return peer;
}

// Feeds `frames` test frames, each in pieces of `piece` bytes; returns for each
// frame the text the peer sent in reply to it.
std::vector<std::string> answers(sim::Peer& peer, int frames, size_t piece = kFrame.size()) {
  RecordingLink link("COM2", 9600);
  std::vector<std::string> out;
  for (int f = 0; f < frames; ++f) {
    size_t before = link.writes.size();
    for (size_t i = 0; i < kFrame.size(); i += piece)
      peer.received(link, std::span(kFrame).subspan(i, std::min(piece, kFrame.size() - i)));
    std::string text;
    for (size_t w = before; w < link.writes.size(); ++w) text += link.writes[w].text();
    out.push_back(text);
  }
  return out;
}

TEST(UartLoop, AnswersTheFramesItsOptionsSay) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> expected;  // per frame, four frames
  };
  const std::string a = kAnswer;
  const std::vector<Case> cases{
      {{}, {a, a, a, a}},
      {{"--never"}, {"", "", "", ""}},
      {{"--after", "3"}, {"", "", a, ""}},
      {{"--after", "1"}, {a, "", "", ""}},
      {{"--stray"}, {"~" + a, a, a, a}},
      {{"--split"}, {a, a, a, a}},
      {{"--after", "2", "--stray", "--split"}, {"", "~" + a, "", ""}},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& o : c.options) label += o + " ";
    for (size_t piece : {size_t{9}, size_t{1}, size_t{4}}) {
      auto peer = make(c.options);
      EXPECT_EQ(answers(*peer, 4, piece), c.expected) << label << "in pieces of " << piece;
    }
  }
}

TEST(UartLoop, SplitAnswerGoesInSeveralWritesApartInTime) {
  auto peer = make({"--split"});
  RecordingLink link("COM2", 9600);
  peer->received(link, kFrame);
  ASSERT_GE(link.writes.size(), 2u);
  std::string joined;
  for (size_t i = 0; i < link.writes.size(); ++i) {
    joined += link.writes[i].text();
    if (i > 0) {
      EXPECT_GT(link.writes[i].after, 50ms) << "write " << i;
    }
  }
  EXPECT_EQ(joined, kAnswer);
}

TEST(UartLoop, OtherBytesAreNotTakenForAFrame) {
  auto peer = make({});
  RecordingLink link("COM2", 9600);
  // A frame with a wrong check byte, a partial frame, then noise around a real one.
  sim::Bytes bad = kFrame;
  bad.back() = 0x72;
  peer->received(link, bad);
  peer->received(link, std::span(kFrame).first(5));
  EXPECT_TRUE(link.writes.empty());
  sim::Bytes noisy{0x55, 0x00};
  noisy.insert(noisy.end(), kFrame.begin(), kFrame.end());
  noisy.push_back(0x02);
  peer->received(link, noisy);
  ASSERT_EQ(link.writes.size(), 1u);
  EXPECT_EQ(link.writes[0].text(), kAnswer);
}

TEST(PeerTable, RefusesUnknownPeersAndBadOptions) {
  struct Case {
    const char* peer;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases{
      {"uart-loop", {"--after"}},       {"uart-loop", {"--after", "0"}},
      {"uart-loop", {"--after", "3x"}}, {"uart-loop", {"--fast"}},
      {"echo", {"--split"}},            {"modem", {}},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(sim::make_peer(c.peer, c.options, error)) << c.peer;
    EXPECT_FALSE(error.empty()) << c.peer;
  }
}

}  // namespace on_a_link
}  // namespace
