// The Bluetooth module peer: driver signals and the terminal's recorded commands
// in, the module's frames out; what it answers after a reset, to the plain and
// framed commands, and what its options change.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BtFrame.h"
#include "peer_table.h"
#include "recording_link.h"
#include "support/peer_script.h"

namespace {

using namespace peer_testing;
using sim::DriverSignal;

// A control-link frame as the module sends it, with `text` as its payload.
std::string reply(const std::string& text, const std::string& after = "") {
  // Builds the expected hex text of a control-link frame: BF FF 00, a one-byte length, the text
  // and a 00 trailer; `after` goes in front, as the delay prefix does in kReady.
  return after + hex_words(cat({{0xBF, 0xFF, 0x00, static_cast<uint8_t>(text.size())}, ascii(text), {0x00}}));
}

// Power must come before reset for the module to answer, as the cases below show.
const std::vector<Step> kBoot{DriverSignal::bt_power_on, DriverSignal::bt_reset};
const Bytes kMux = ascii("SET CONTROL MUX 1\r");
const Bytes kSsp = from_hex("BF FF 00 0E 53 45 54 20 42 54 20 53 53 50 20 33 20 30 00");
// The length 0x26 is 38: the 37 text characters plus the terminator the payload carries, then the
// frame's own 00 trailer; kConfig's 0x21 is its 33 characters with no terminator.
const Bytes kHdp = cat({from_hex("BF FF 00 26"), ascii("SET PROFILE HDP SINK 1F VeloraManager"), from_hex("00 00")});
const Bytes kConfig = cat({from_hex("BF FF 00 21"), ascii("SET CONTROL CONFIG 0000 0000 0800"), from_hex("00")});
const Bytes kListing = from_hex("BF FF 00 03 53 45 54 00");

// Boots the module first, so its READY frame comes before the answers to the given steps.
std::vector<Step> booted(std::initializer_list<Step> steps) {
  std::vector<Step> out = kBoot;
  out.insert(out.end(), steps);
  return out;
}

// Each entry gives a name, peer options, what reaches the module and what it writes back at 115200
// baud; a frame whose trailer is not 00, an unknown command, a rejected setting and anything sent
// before power get no answer.
TEST(BtModulePeer, AnswersRecordedCommands) {
  const std::string kReady = "+50 ms BF FF 00 08 52 45 41 44 59 2E 0D 0A 00";
  expect_exchanges("bt-module", 115200, {
      {"reset reports ready", {}, kBoot, {kReady}},
      {"reset without power", {}, {DriverSignal::bt_reset}, {}},
      {"commands before power", {}, {kSsp}, {}},
      {"plain multiplexing command", {}, booted({kMux}), {kReady, reply("SET CONTROL MUX 1\r\n")}},
      {"framed SSP", {}, booted({kSsp}), {kReady, reply("SET BT SSP 3 0\r\n")}},
      {"HDP comes back with a lower-case 1f", {}, booted({kHdp}),
       {kReady, reply("SET PROFILE HDP SINK 1f VeloraManager\r\n")}},
      {"configuration gains the module's bit", {}, booted({kConfig}),
       {kReady, reply("SET CONTROL CONFIG 0000 0000 0900\r\n")}},
      {"listing", {}, booted({kMux, kSsp, kListing}),
       {kReady, reply("SET CONTROL MUX 1\r\n"), reply("SET BT SSP 3 0\r\n"),
        reply("SET BT BDADDR 00:07:80:4a:5b:6c\r\nSET BT SSP 3 0\r\nSET CONTROL CONFIG 0000 0000 0100\r\n"
              "SET CONTROL MUX 1\r\n")}},
      {"wrong trailer", {}, booted({from_hex("BF FF 00 03 53 45 54 01")}), {kReady}},
      {"unknown command", {}, booted({ascii("HELLO\r")}), {kReady}},
      {"--reject ssp", {"--reject", "ssp"}, booted({kSsp}), {kReady}},
      {"--noise", {"--noise"}, kBoot,
       {"+50 ms " + hex_words(ascii("\r\nBT MODULE 4.1.0 build 17\r\nREADY.\r\n")), kReady}},
      {"--silent", {"--silent"}, booted({kSsp}), {}},
  });
}

}  // namespace

// On a link that records each write with its bytes and delay.
namespace {
namespace on_a_link {


using sim::Bytes;
using testing_support::RecordingLink;

// Wraps the text as a control-link frame with bt_make_frame, as the program's own frames are
// built.
Bytes command_frame(const std::string& text) { return bt_make_frame(BT_CONTROL_LINK, text.data(), text.size()); }

// The text of one control-link frame the peer sent; "!" when it is no such frame.
std::string frame_text(const Bytes& w) {
  // The length has nine bits, the low bit of byte 2 above byte 3, and a frame is that length plus
  // 4 header bytes and 1 trailer, so READY. with CR LF has length 8 and a 13-byte frame; a write
  // that is not such a frame gives "!" so it still shows in the joined answers.
  if (w.size() < 5 || w[0] != 0xBF || w[1] != 0xFF || w.back() != 0x00) return "!";
  size_t length = static_cast<size_t>((w[2] & 0x01) << 8 | w[3]);
  if (w.size() != length + 5) return "!";
  return std::string(w.begin() + 4, w.end() - 1);
}

// What one run saw: each write made while powering on and resetting, then the joined answer texts.
struct Session {
  std::vector<Bytes> at_reset;
  std::vector<std::string> answers;  // one per command, "" for none, frames joined
};

const std::vector<std::string> kCommands{
    "SET PROFILE HDP SINK 1F VeloraManager", "SET BT SSP 3 0", "SET BT AUTH * 6917", "SET BT NAME VeloraManager",
    "SET CONTROL CONFIG 0000 0000 0800",     "SET CONTROL CONFIG", "SET"};

// Powers the module unless power is false, resets it, then sends the plain MUX command and each of
// kCommands one byte at a time, so the peer must gather frames across calls; answers[0] belongs to
// MUX and answers[i + 1] to kCommands[i].
Session run(std::vector<std::string> options, bool power = true) {
  std::string error;
  auto peer = sim::make_peer("bt-module", std::move(options), error);
  EXPECT_TRUE(peer) << error;
  Session r;
  if (!peer) return r;
  RecordingLink link("COM3", 115200);
  if (power) peer->signalled(link, sim::DriverSignal::bt_power_on);
  peer->signalled(link, sim::DriverSignal::bt_reset);
  for (const auto& w : link.writes) r.at_reset.push_back(w.bytes);
  auto answer = [&](const Bytes& bytes) {
    size_t before = link.writes.size();
    for (uint8_t b : bytes) peer->received(link, std::span(&b, 1));  // byte by byte
    std::string text;
    // A command answered with several frames gives their texts joined, and one with no write gives
    // "".
    for (size_t i = before; i < link.writes.size(); ++i) text += frame_text(link.writes[i].bytes);
    r.answers.push_back(text);
  };
  const std::string mux = "SET CONTROL MUX 1\r";
  answer(Bytes(mux.begin(), mux.end()));
  std::string hdp = kCommands[0];
  hdp.push_back('\0');  // the program sends the terminator too
  answer(command_frame(hdp));
  for (size_t i = 1; i < kCommands.size(); ++i) answer(command_frame(kCommands[i]));
  return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(BtModule, ResetReportsReadyInAControlFrame) {
  Session r = run({});
  ASSERT_EQ(r.at_reset.size(), 1u);
  EXPECT_EQ(r.at_reset[0], (Bytes{0xBF, 0xFF, 0x00, 0x08, 'R', 'E', 'A', 'D', 'Y', '.', 0x0D, 0x0A, 0x00}));
  EXPECT_TRUE(run({}, false).at_reset.empty());  // no power, no module
  EXPECT_TRUE(run({"--silent"}).at_reset.empty());
}

// The noise is one plain write with no 0xBF byte, ahead of the READY frame; a second reset writes
// only the READY frame.
TEST(BtModule, NoiseComesAsPlainTextBeforeTheFirstFrameOnly) {
  std::string error;
  auto peer = sim::make_peer("bt-module", {"--noise"}, error);
  ASSERT_TRUE(peer) << error;
  RecordingLink link("COM3", 115200);
  peer->signalled(link, sim::DriverSignal::bt_power_on);
  peer->signalled(link, sim::DriverSignal::bt_reset);
  ASSERT_EQ(link.writes.size(), 2u);
  EXPECT_EQ(std::count(link.writes[0].bytes.begin(), link.writes[0].bytes.end(), 0xBF), 0);
  EXPECT_EQ(frame_text(link.writes[1].bytes), "READY.\r\n");
  peer->signalled(link, sim::DriverSignal::bt_reset);
  ASSERT_EQ(link.writes.size(), 3u);
  EXPECT_EQ(frame_text(link.writes[2].bytes), "READY.\r\n");
}

// answers[5], for the bare SET CONTROL CONFIG, is not checked; answers[7], for the bare SET, must
// list every setting made, with HDP in lower case and the configuration carrying the module's bit.
TEST(BtModule, AnswersEachSettingAndListsThem) {
  Session r = run({});
  ASSERT_EQ(r.answers.size(), 8u);
  EXPECT_EQ(r.answers[1], "SET PROFILE HDP SINK 1f VeloraManager\r\n");
  EXPECT_EQ(r.answers[2], "SET BT SSP 3 0\r\n");
  EXPECT_EQ(r.answers[3], "SET BT AUTH * 6917\r\n");
  EXPECT_EQ(r.answers[4], "SET BT NAME VeloraManager\r\n");
  EXPECT_EQ(r.answers[6], "SET CONTROL CONFIG 0000 0000 0900\r\n");
  const std::string& listing = r.answers[7];
  for (const char* line : {"SET CONTROL MUX 1\r\n", "SET PROFILE HDP SINK 1f VeloraManager\r\n", "SET BT SSP 3 0\r\n",
                           "SET BT AUTH * 6917\r\n", "SET BT NAME VeloraManager\r\n",
                           "SET CONTROL CONFIG 0000 0000 0900\r\n"})
    EXPECT_TRUE(has(listing, line)) << line << " not in " << listing;
}

// For each name given to --reject, that setting's answer line must appear nowhere, neither in its
// own answer nor in the listing, while the listing still holds every other setting.
TEST(BtModule, ARejectedSettingIsLeftOutOfEveryAnswer) {
  struct Case {
    const char* name;
    std::string line;  // as the module would have answered it
  };
  const Case cases[] = {
      {"mux", "SET CONTROL MUX 1"},
      {"hdp", "SET PROFILE HDP SINK 1f"},
      {"ssp", "SET BT SSP 3 0"},
      {"auth", "SET BT AUTH"},
      {"name", "SET BT NAME VeloraManager"},
      {"config", "SET CONTROL CONFIG 0000 0000 0900"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session r = run({"--reject", c.name});
    std::string all;
    for (const auto& a : r.answers) all += a;
    EXPECT_FALSE(has(all, c.line)) << all;
    // The others still go through.
    for (const auto& other : cases) {
      if (std::string(other.name) != c.name) {
        EXPECT_TRUE(has(r.answers.back(), other.line)) << other.name;
      }
    }
  }
}

// --reject needs a known setting name after it and pin is not one of them; an unknown option is
// refused too, each with an error message.
TEST(BtModule, WrongOptionsAreRefused) {
  for (std::vector<std::string> options :
       {std::vector<std::string>{"--reject"}, {"--reject", "pin"}, {"--loud"}}) {
    std::string error;
    EXPECT_FALSE(sim::make_peer("bt-module", options, error));
    EXPECT_NE(error, "");
  }
}

}  // namespace on_a_link
}  // namespace
