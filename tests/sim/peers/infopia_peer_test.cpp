// The Infopia meter peer: 'T' and 'S' in, identity and records out.
#include "support/peer_script.h"

namespace {

using namespace peer_testing;

const std::string kIdentity = "54 30 33 30 30 49 47 4D 31 30 31 30 30";  // "T0300IGM10100"
// 2011-08-12 09:30, glucose 105, then its two check bytes.
const std::string kRecord0 = "30 30 30 31 31 31 30 38 31 32 30 39 33 30 31 30 35 30 30 30 20 40";

TEST(InfopiaPeer, AnswersRecordedCommands) {
  expect_exchanges("infopia", 4800, {
      {"identity", {}, {ascii("T")}, {kIdentity}},
      {"one record", {}, {ascii("S")}, {"53 30 30 31 30 0D " + kRecord0}},
      {"no records", {"--records", "0"}, {ascii("S")}, {"53 30 30 30 30 0D"}},
      {"spoiled check byte", {"--bad-check", "1"}, {ascii("S")},
       {"53 30 30 31 30 0D 30 30 30 31 31 31 30 38 31 32 30 39 33 30 31 30 35 30 30 30 21 40"}},
      {"each command byte in a write", {}, {ascii("xTT")}, {kIdentity, kIdentity}},
      {"JNJ speed", {}, {ascii("T")}, {}, 9600},
      {"--silent", {"--silent"}, {ascii("T")}, {}},
  });
}

}  // namespace
