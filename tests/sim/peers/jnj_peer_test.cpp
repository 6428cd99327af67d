// The JNJ meter peer: recorded requests in, acknowledgement and reply out.
#include "support/peer_script.h"

namespace {

using namespace peer_testing;

// The "spoiled CRC" frame differs from this one only in its last byte, and it expects no writes at
// all, not even the acknowledgement.
const Bytes kClockWrite = from_hex("02 0D 03 05 20 01 00 6D 44 4E 03 B2 0D");  // 2011-08-12 00:00:00 UTC
// Each answered request expects this acknowledgement before its reply. When the program sends
// these same bytes, the peer writes nothing back.
const std::string kAck = "02 06 07 03 FC 72";

TEST(JnjPeer, AnswersRecordedRequests) {
  // Each case runs on a new peer, so no state carries between cases. The clock write split in two
  // received calls gets the same answer as the whole frame, and leading noise is skipped. At 4800
  // the same frame gets no answer. --bad-crc changes only the second-last byte of the reply, and
  // --other-reply changes one byte near its start along with both check bytes.
  expect_exchanges("jnj", 9600, {
      {"clock write", {}, {kClockWrite}, {kAck, "02 0C 02 05 06 00 6D 44 4E 03 DA 4E"}},
      {"clock write in pieces", {}, {from_hex("02 0D 03 05"), from_hex("20 01 00 6D 44 4E 03 B2 0D")},
       {kAck, "02 0C 02 05 06 00 6D 44 4E 03 DA 4E"}},
      {"record count", {}, {from_hex("02 0A 00 05 1F F5 01 03 38 AA")}, {kAck, "02 0A 02 05 0F 02 00 03 2C 6F"}},
      {"record 0, an hour before the clock", {}, {from_hex("02 0A 00 05 1F 00 00 03 AB 91")},
       {kAck, "02 0E 02 05 06 F0 5E 44 4E 64 00 03 2B 04"}},
      {"software version", {}, {from_hex("02 09 00 05 0D 02 03 DA 71")},
       {kAck, "02 1F 02 05 06 11 30 32 2E 30 30 2E 30 30 31 31 2F 30 38 2F 31 32 00 00 00 00 00 00 03 DB 85"}},
      {"serial number", {},
       {from_hex("02 12 00 05 0B 02 00 00 00 00 84 6A E8 73 00 03 9B EA")},
       {kAck, "02 16 02 05 06 43 30 58 31 32 33 34 35 59 00 00 00 00 00 03 A9 71"}},
      {"delete", {}, {from_hex("02 08 00 05 1A 03 56 B0")}, {kAck, "02 08 02 05 06 03 20 1B"}},
      {"the program's acknowledgement", {}, {from_hex(kAck)}, {}},
      {"disconnect", {}, {from_hex("02 06 08 03 C2 62")}, {}},
      {"spoiled CRC", {}, {from_hex("02 0D 03 05 20 01 00 6D 44 4E 03 B2 0C")}, {}},
      {"noise before the frame", {}, {cat({from_hex("55 AA"), kClockWrite})},
       {kAck, "02 0C 02 05 06 00 6D 44 4E 03 DA 4E"}},
      {"Infopia speed", {}, {kClockWrite}, {}, 4800},
      {"--bad-crc", {"--bad-crc"}, {kClockWrite}, {kAck, "02 0C 02 05 06 00 6D 44 4E 03 DB 4E"}},
      {"--other-reply", {"--other-reply"}, {kClockWrite}, {kAck, "02 0C 02 05 07 00 6D 44 4E 03 7A 0B"}},
      {"--silent", {"--silent"}, {kClockWrite}, {}},
  });
}

}  // namespace
