// The JNJ family: JnjFrame building and CRC, the byte-wise receiver with its
// length rules, and what a received frame does while the clock write is current.
#include <cctype>
#include <string>

#include "JnjFrame.h"
#include "support/glimmet_fixture.h"

namespace {

using namespace glimmet_testing;

TEST(JnjFrame, BuiltFramesAndCrc) {
  BYTE rtc[JNJ_WRITE_RTC_FRAME_SIZE];
  jnj_build_write_rtc(1313107200, rtc);  // 2011-08-12 00:00:00 UTC
  EXPECT_EQ(Bytes(rtc, rtc + 13),
            (Bytes{0x02, 0x0D, 0x03, 0x05, 0x20, 0x01, 0x00, 0x6D, 0x44, 0x4E, 0x03, 0xB2, 0x0D}));
  // Frames whose CRCs are computed come to the values the meter expects.
  struct Case {
    Bytes frame;
  };
  const Case cases[] = {
      {{0x02, 0x09, 0x00, 0x05, 0x0D, 0x02, 0x03, 0xDA, 0x71}},
      {{0x02, 0x06, 0x08, 0x03, 0xC2, 0x62}},
      {{0x02, 0x06, 0x07, 0x03, 0xFC, 0x72}},
      {{0x02, 0x0C, 0x02, 0x05, 0x06, 0x00, 0x6D, 0x44, 0x4E, 0x03, 0xDA, 0x4E}},
  };
  for (const Case& c : cases) {
    WORD crc = crc16_ccitt(0xFFFF, c.frame.data(), static_cast<WORD>(c.frame.size() - 2));
    EXPECT_EQ(crc, c.frame[c.frame.size() - 2] | c.frame.back() << 8) << hex(c.frame);
  }
  EXPECT_EQ(crc16_ccitt(0xFFFF, nullptr, 4), 0xFFFF);
  BYTE record[JNJ_READ_RECORD_FRAME_SIZE];
  jnj_build_read_record(0x103, record);
  EXPECT_EQ(Bytes(record, record + 8), (Bytes{0x02, 0x0A, 0x00, 0x05, 0x1F, 0x03, 0x00, 0x03}));
  EXPECT_EQ(jnj_frame(0x00, {0x05, 0x1F, 0x03, 0x00}), Bytes(record, record + 10));
}

// Defined here: the table below is built before other files' constants exist.
const Bytes kLinkAck = {0x02, 0x06, 0x07, 0x03, 0xFC, 0x72};
const Bytes kReply = {0x02, 0x0C, 0x02, 0x05, 0x06, 0x00, 0x6D, 0x44, 0x4E, 0x03, 0xDA, 0x4E};

Bytes with_crc_spoiled(Bytes f) {
  f.back() ^= 0x01;
  return f;
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// 02 00 0C and nine more bytes, the last two the CRC of the ten before them.
Bytes zero_before_length() {
  Bytes f{0x02, 0x00, 0x0C, 0x05, 0x06, 0x00, 0x6D, 0x44, 0x4E, 0x03};
  WORD crc = crc16_ccitt(0xFFFF, f.data(), 10);
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

struct FrameCase {
  const char* name;
  Bytes bytes;
  bool done_text;      // the success text is shown
  bool acknowledged;   // 02 06 07 03 FC 72 is written
  bool probe_stopped;  // the probe timer is killed
  size_t received_traces;
  const char* received_trace;
};

const FrameCase kFrames[] = {
    {"clock reply", kReply, true, true, true, 2, "Received Data : Expected Receive "},
    {"acknowledgement", kLinkAck, false, false, false, 1, "Received Data : Acknowledged Expected Receive Send "},
    {"CRC mismatch", with_crc_spoiled(kReply), false, false, false, 0, "Received Data"},
    {"other reply", jnj_frame(0x02, {0x05, 0x07, 0x00, 0x6D, 0x44, 0x4E}), false, true, true, 2,
     "Received Data : Expected Receive "},
    // A zero before the length is stored; the frame completes at its twelfth byte.
    {"zero before the length", zero_before_length(), true, true, true, 2, "Received Data : Disconnected Acknowledged "},
    // Lengths that cannot cover the bytes stored drop the frame at once.
    {"length 2", cat({0x02, 0x02}, kLinkAck), false, false, false, 1, "Received Data : Acknowledged "},
    {"length 1", cat({0x02, 0x01}, kLinkAck), false, false, false, 1, "Received Data : Acknowledged "},
    // Bytes before a 0x02 are no frame.
    {"noise first", cat({0x55, 0x03, 0xFF}, kReply), true, true, true, 2, "Received Data : Expected Receive "},
};

void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

class JnjReceiveTest : public GlimmetTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(JnjReceiveTest, FrameWhileTheClockWriteIsCurrent) {
  const FrameCase& c = GetParam();
  const Bytes& bytes = c.bytes;
  bool parsed_early = false;
  bool probe_alive = false;
  run([&] {
    in_ui([&](GlimmetProbe& d) {
      d.m_nMeterType = METER_JNJ;
      d.open_meter_port(METER_JNJ);  // opens COM2 and writes the clock
      d.SetTimer(TIMER_GM_PROBE, 60000);
    });
    ASSERT_EQ(read(13).size(), 13u);
    in_ui([&](GlimmetProbe& d) {
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (i + 1 == bytes.size()) parsed_early = debug_.contains("Received Data");
        d.on_jnj_byte(bytes[i]);
      }
      probe_alive = d.KillTimer(TIMER_GM_PROBE) != FALSE;
      EXPECT_EQ(d.m_bJnjInFrame, 0);
      EXPECT_EQ(d.m_nJnjRxPos, 0);
    });
  });
  // Nothing is handled before the frame's last byte.
  EXPECT_FALSE(parsed_early);
  EXPECT_EQ(text() == kTextJnjDone, c.done_text);
  Bytes written = line_.read_pending();
  EXPECT_EQ(written, c.acknowledged ? kLinkAck : Bytes{}) << hex(written);
  EXPECT_EQ(!probe_alive, c.probe_stopped);
  EXPECT_EQ(debug_.count(c.received_trace), c.received_traces) << debug_.text();
}

INSTANTIATE_TEST_SUITE_P(Frames, JnjReceiveTest, ::testing::ValuesIn(kFrames),
                         [](const auto& info) {
                           std::string name;
                           for (char ch : std::string(info.param.name)) name += std::isalnum(ch) ? ch : '_';
                           return name;
                         });

TEST_F(GlimmetTest, RequestsStartTheirTimersAndCountRepliesReadTheRecords) {
  run([&] {
    in_ui([&](GlimmetProbe& d) {
      d.m_nMeterType = METER_JNJ;
      d.open_meter_port(METER_JNJ);
    });
    ASSERT_EQ(read(13).size(), 13u);
    in_ui([&](GlimmetProbe& d) { d.send_jnj_read_count(); });
    EXPECT_EQ(read(10), (Bytes{0x02, 0x0A, 0x00, 0x05, 0x1F, 0xF5, 0x01, 0x03, 0x38, 0xAA}));
    // Two records: the count reply asks for record 0, its reply for record 1.
    in_ui([&](GlimmetProbe& d) {
      for (uint8_t b : jnj_frame(0x02, {0x05, 0x0F, 0x02, 0x00})) d.on_jnj_byte(b);
      EXPECT_EQ(d.m_nJnjRecordCount, 2);
      EXPECT_EQ(d.m_nJnjCommand, JNJ_CMD_READ_RECORD);
    });
    // The next request goes out while the reply is handled, before its acknowledgement.
    EXPECT_EQ(read(10), jnj_frame(0x00, {0x05, 0x1F, 0x00, 0x00}));
    EXPECT_EQ(read(6), kAck);
    in_ui([&](GlimmetProbe& d) {
      for (uint8_t b : jnj_frame(0x02, {0x05, 0x06, 0x00, 0x6D, 0x44, 0x4E, 0x69, 0x00})) d.on_jnj_byte(b);
      EXPECT_EQ(d.m_nJnjRecordIndex, 1);
    });
    EXPECT_EQ(read(10), jnj_frame(0x00, {0x05, 0x1F, 0x01, 0x00}));
    EXPECT_EQ(read(6), kAck);
    in_ui([&](GlimmetProbe& d) {
      for (uint8_t b : jnj_frame(0x02, {0x05, 0x06, 0x00, 0x6D, 0x44, 0x4E, 0x6A, 0x00})) d.on_jnj_byte(b);
      EXPECT_EQ(d.m_nJnjRecordIndex, 2);
      // The index has reached the count: nothing more is asked; a zero count says so.
      d.send_jnj_read_count();
    });
    EXPECT_EQ(read(6), kAck);
    EXPECT_EQ(read(10).size(), 10u);
    EXPECT_TRUE(line_.read_pending().empty());
    in_ui([&](GlimmetProbe& d) {
      for (uint8_t b : jnj_frame(0x02, {0x05, 0x0F, 0x00, 0x00})) d.on_jnj_byte(b);
    });
    EXPECT_EQ(text(), L"측정데이터가 없습니다.");
  });
  EXPECT_TRUE(debug_.contains("Glucose value = 105 ")) << debug_.text();
  EXPECT_TRUE(debug_.contains("Glucose value = 106 "));
  EXPECT_TRUE(debug_.contains("\r\n===>>Write Read Data(1) : 02,0A,00,05,1F,01,00,03,"));
  EXPECT_TRUE(debug_.contains("Invalid Recode = 2 "));
}

}  // namespace
