// The port-test fixture and the two plain peers: recorded bytes in, bytes out.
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
