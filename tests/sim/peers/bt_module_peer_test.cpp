// The Bluetooth module peer: driver signals and the terminal's recorded commands
// in, the module's frames out.
#include "support/peer_script.h"

namespace {

using namespace peer_testing;
using sim::DriverSignal;

// A control-link frame as the module sends it, with `text` as its payload.
std::string reply(const std::string& text, const std::string& after = "") {
  return after + hex_words(cat({{0xBF, 0xFF, 0x00, static_cast<uint8_t>(text.size())}, ascii(text), {0x00}}));
}

const std::vector<Step> kBoot{DriverSignal::bt_power_on, DriverSignal::bt_reset};
const Bytes kMux = ascii("SET CONTROL MUX 1\r");
const Bytes kSsp = from_hex("BF FF 00 0E 53 45 54 20 42 54 20 53 53 50 20 33 20 30 00");
const Bytes kHdp = cat({from_hex("BF FF 00 26"), ascii("SET PROFILE HDP SINK 1F VeloraManager"), from_hex("00 00")});
const Bytes kConfig = cat({from_hex("BF FF 00 21"), ascii("SET CONTROL CONFIG 0000 0000 0800"), from_hex("00")});
const Bytes kListing = from_hex("BF FF 00 03 53 45 54 00");

std::vector<Step> booted(std::initializer_list<Step> steps) {
  std::vector<Step> out = kBoot;
  out.insert(out.end(), steps);
  return out;
}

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
