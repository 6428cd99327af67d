// The simulated blood-pressure meters: what each answers to the program's frames
// and what their options change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AndFrame.h"
#include "peer_table.h"
#include "recording_link.h"
#include "bp_frames.h"
#include "hex.h"

namespace {

using testing_support::Bytes;
using testing_support::hex;
using testing_support::RecordingLink;

// What one meter family needs for the shared tests: the peer name, its frames from bp_frames, a
// checker for its replies, and the reply codes for connected, stopped, result and error.
struct Family {
  const char* peer;
  Bytes config, start, stop;
  // The code or letter of a reply of the meter, checked for its framing.
  int (*code)(const Bytes& reply);
  uint8_t connected, stopped, result, error;
  bool answers_idle_stop;  // A&D acknowledges every end frame; Jenex only stops a measurement
};

// Checks a Jenex reply and returns its code at index 7: at least 11 bytes, four 0xFF bytes first,
// total size 11 plus the length at index 9, and a last byte equal to the low 8 bits of the sum of
// bytes 6 up to the one before it; with a length of 5 the reply is 16 bytes. Too short a reply
// gives -1 before any index is read.
int jenex_code(const Bytes& r) {
  EXPECT_GE(r.size(), 11u);
  if (r.size() < 11) return -1;
  EXPECT_EQ(hex(Bytes(r.begin(), r.begin() + 4)), "FF FF FF FF ");
  EXPECT_EQ(r.size(), 11u + r[9]);
  unsigned sum = 0;
  for (size_t i = 6; i + 1 < r.size(); ++i) sum += r[i];
  EXPECT_EQ(r.back(), sum & 0xFF);
  return r[7];
}

// Checks an A&D reply and returns the code at index 2: 0x1B first, index 1 holding the whole
// frame's size, 0x04 before the check byte, and the check byte as and_check_byte computes it over
// all the bytes before it.
int and_code(const Bytes& r) {
  EXPECT_GE(r.size(), 5u);
  if (r.size() < 5) return -1;
  EXPECT_EQ(r[0], 0x1B);
  EXPECT_EQ(r[1], r.size());
  EXPECT_EQ(r[r.size() - 2], 0x04);
  EXPECT_EQ(r.back(), and_check_byte(r.data(), static_cast<WORD>(r.size() - 1)));
  return r[2];
}

// Jenex codes are numbers and A&D codes are ASCII letters.
const Family kFamilies[] = {
    {"jenex", bp_frames::kJenexConfig, bp_frames::kJenexStart, bp_frames::kJenexStop, jenex_code,
     0x09, 0x22, 0x23, 0x24, false},
    {"and", bp_frames::kAndConfig, bp_frames::kAndStart, bp_frames::kAndEnd, and_code, 0x60, 'c',
     'g', 'W', true},
};

// Names the parameter in gtest's output by its peer name.
void PrintTo(const Family& f, std::ostream* out) { *out << f.peer; }

// A rejected option list gives null and fails the test with make_peer's error text.
std::unique_ptr<sim::Peer> make(const Family& f, std::vector<std::string> options) {
  std::string error;
  auto peer = sim::make_peer(f.peer, std::move(options), error);
  EXPECT_TRUE(peer) << error;
  return peer;
}

std::vector<int> codes(const Family& f, const std::vector<Bytes>& replies) {
  std::vector<int> out;
  for (const auto& r : replies) out.push_back(f.code(r));
  return out;
}

// The values of a result reply: systolic, diastolic, pulse.
std::vector<int> values(const Family& f, const Bytes& r) {
  // Jenex carries 16-bit big-endian values, systolic at 12-13 and diastolic at 10-11, and the
  // pulse as one byte at 15; A&D carries three ASCII digits each at 3, 6 and 12, so '1' '3' '1' at
  // index 3 gives 131.
  if (f.code == jenex_code) return {r[12] << 8 | r[13], r[10] << 8 | r[11], r[15]};
  auto n = [&](size_t at) { return (r[at] - '0') * 100 + (r[at + 1] - '0') * 10 + (r[at + 2] - '0'); };
  return {n(3), n(6), n(12)};
}

class BpPeer : public ::testing::TestWithParam<Family> {};

TEST_P(BpPeer, ConnectsMeasuresAndStops) {
  const Family& f = GetParam();
  auto peer = make(f, {"--result", "131,87,64"});
  RecordingLink link("COM6", 19200);
  // The other family's frame is not for this meter; its own, split, is.
  const Family& other = std::string(f.peer) == kFamilies[0].peer ? kFamilies[1] : kFamilies[0];
  peer->received(link, other.config);
  EXPECT_TRUE(link.take().empty());
  peer->received(link, std::span(f.config).subspan(0, 3));
  peer->received(link, std::span(f.config).subspan(3));
  EXPECT_EQ(codes(f, link.take()), std::vector<int>{f.connected});

  // A stop with nothing to stop.
  peer->received(link, f.stop);
  EXPECT_EQ(codes(f, link.take()), f.answers_idle_stop ? std::vector<int>{f.stopped} : std::vector<int>{});

  peer->received(link, f.start);
  auto measurement = link.take();
  // The measurement writes several frames; only the last, the result, is checked for the values
  // given by --result.
  ASSERT_GE(measurement.size(), 3u);
  EXPECT_EQ(f.code(measurement.back()), f.result);
  EXPECT_EQ(values(f, measurement.back()), (std::vector<int>{131, 87, 64}));

  // A stop in the middle breaks the measurement off.
  peer->received(link, f.start);
  peer->received(link, f.stop);
  EXPECT_EQ(codes(f, link.take()), std::vector<int>{f.stopped});
}

TEST_P(BpPeer, ErrorAnswerFromSilentAndTheConnector) {
  const Family& f = GetParam();
  RecordingLink link("COM6", 19200);
  auto failing = make(f, {"--error"});
  failing->received(link, f.start);
  auto replies = link.take();
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(f.code(replies.back()), f.error);

  // --answer-from 3 ignores the first two configuration frames and answers each one from the third
  // on with a single write.
  auto late = make(f, {"--answer-from", "3"});
  std::vector<size_t> answered;
  for (int i = 0; i < 4; ++i) {
    late->received(link, f.config);
    answered.push_back(link.take().size());
  }
  EXPECT_EQ(answered, (std::vector<size_t>{0, 0, 1, 1}));

  auto silent = make(f, {"--silent"});
  for (const Bytes* frame : {&f.config, &f.start, &f.stop}) silent->received(link, *frame);
  EXPECT_TRUE(link.take().empty());

  auto meter = make(f, {});
  meter->received(link, f.start);
  // A bp_off signal after start leaves no write at all on the link.
  meter->signalled(link, sim::DriverSignal::bp_off);
  EXPECT_TRUE(link.take().empty()) << "no power, no measurement";
}

// Each list must be refused with a message: two or four values, non-digits, a value of 1000, a
// missing value, --answer-from 0 and an unknown option.
TEST_P(BpPeer, RefusesBadOptions) {
  for (std::vector<std::string> options : std::vector<std::vector<std::string>>{
           {"--result", "120,80"}, {"--result", "120,80,72,1"}, {"--result", "a,b,c"}, {"--result", "1000,80,72"},
           {"--result"}, {"--answer-from", "0"}, {"--loud"}}) {
    std::string error;
    EXPECT_FALSE(sim::make_peer(GetParam().peer, options, error)) << options[0];
    EXPECT_FALSE(error.empty());
  }
}

// Runs each test once per family and names the instance by its peer.
INSTANTIATE_TEST_SUITE_P(Families, BpPeer, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.peer); });

}  // namespace
