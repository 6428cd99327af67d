// The Infopia family: the answer to 'T' that brings 'S', the record-count header
// and the records with their sum check.
#include <cstring>

#include "support/glimmet_fixture.h"

namespace {

using namespace glimmet_testing;

const wchar_t kHasData[] = L"인포피아 혈당계 테스트가 완료되었습니다.\n(측정데이터가 있습니다.)";
const wchar_t kNoData[] = L"인포피아 혈당계 테스트가 완료되었습니다.\n(측정값이 없습니다)";
const wchar_t kRecord105[] = L"인포피아 혈당계 테스트가 완료되었습니다.\n(date = 2011-8-12 9:30:00 Gluco = 105)";
const wchar_t kRecord106[] = L"인포피아 혈당계 테스트가 완료되었습니다.\n(date = 2011-8-12 9:31:00 Gluco = 106)";

Bytes ascii(const char* text) { return Bytes(text, text + std::strlen(text)); }

// 0001 11 08 12 09 30 105 000 with its check bytes (s = 32).
Bytes record_105() {
  Bytes r = ascii("00011108120930105000");
  r.insert(r.end(), {0x20, 0x40});
  return r;
}
Bytes record_106() {
  Bytes r = ascii("00011108120931106000");
  r.insert(r.end(), {0x22, 0x44});
  return r;
}

class InfopiaTest : public GlimmetTest {
 protected:
  // Bytes straight into the receive step, with 'S' sent.
  void receive(GlimmetProbe& d, const Bytes& bytes) {
    for (uint8_t b : bytes) d.on_infopia_byte(b);
  }
  void s_sent(GlimmetProbe& d) {
    d.m_nMeterType = METER_INFOPIA;
    d.m_bAnswered = 1;
    d.m_nInfopiaState = INFOPIA_STATE_S_SENT;
  }
};

TEST_F(InfopiaTest, AnswerToTBringsSThenHeaderAndRecordsAreShown) {
  run([&] {
    press();
    ASSERT_EQ(read(1), Bytes{'T'});
    // Bytes before the meter's 'T' do not count; 'S' follows its twelfth byte after it.
    feed(ascii("x?T01234567890"));
    EXPECT_TRUE(line_.read_pending().empty());
    feed(ascii("A"));
    ASSERT_EQ(read(1), Bytes{'S'});
    ASSERT_TRUE(wait_text(L"sendSCommend ok\r\n"));
    // 0x41 at position 1 is dropped: two records.
    feed({0x53, 0x41, 0x30, 0x30, 0x32, 0x30, 0x0D});
    EXPECT_EQ(text(), kHasData);
    feed(record_105());
    EXPECT_EQ(text(), kRecord105);
    // A record that fails its check is neither shown nor counted.
    Bytes spoiled = record_106();
    spoiled[21] ^= 1;
    feed(spoiled);
    EXPECT_EQ(text(), kRecord105);
    feed(record_106());
    EXPECT_EQ(text(), kRecord106);
    in_ui([](GlimmetProbe& d) {
      EXPECT_EQ(d.m_bInfopiaInReply, 0);
      EXPECT_EQ(d.m_bInfopiaHasData, 1);
    });
    // The reply has ended: further record bytes are ignored.
    feed(record_105());
    EXPECT_EQ(text(), kRecord106);
    EXPECT_TRUE(line_.read_pending().empty());
  }, "0.5");  // the meter answers within the probe period
}

TEST_F(InfopiaTest, HeaderCountsAndTheirTexts) {
  struct Case {
    const char* name;
    Bytes header;
    int expected;
    const wchar_t* text;
    BYTE has_data;
  };
  const Case cases[] = {
      {"123 records", {0x53, 0x31, 0x32, 0x33, 0x30, 0x0D}, 123, kHasData, 1},
      {"letter dropped", {0x53, 0x41, 0x30, 0x30, 0x32, 0x30, 0x0D}, 2, kHasData, 1},
      {"none", {0x53, 0x30, 0x30, 0x30, 0x30, 0x0D}, 0, kNoData, 0},
      // Only the upper bound is tested: a byte below '0' enters the count.
      {"below zero", {0x53, 0x2F, 0x30, 0x30, 0x30, 0x0D}, -100, kNoData, 0},
  };
  run([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      in_ui([&](GlimmetProbe& d) {
        d.reset_infopia_state();
        s_sent(d);
        receive(d, Bytes(c.header.begin(), c.header.end() - 1));
        EXPECT_EQ(d.m_bInfopiaInRecords, 0);
        receive(d, {c.header.back()});
        EXPECT_EQ(d.m_bInfopiaInRecords, 1);
        EXPECT_EQ(d.m_nInfopiaExpected, c.expected);
        EXPECT_EQ(d.m_bInfopiaHasData, c.has_data);
      });
      EXPECT_EQ(text(), c.text);
    }
  });
}

TEST_F(InfopiaTest, WithNoRecordsTheFirstValidRecordEndsTheReplySilently) {
  run([&] {
    in_ui([&](GlimmetProbe& d) {
      s_sent(d);
      receive(d, {0x53, 0x30, 0x30, 0x30, 0x30, 0x0D});
      receive(d, record_105());
      EXPECT_EQ(d.m_bInfopiaInReply, 0);
      EXPECT_EQ(d.m_nInfopiaPos, 0);
    });
    EXPECT_EQ(text(), kNoData);
  });
}

TEST_F(InfopiaTest, RecordAfterASpoiledOneStartsAtItsFirstByte) {
  run([&] {
    in_ui([&](GlimmetProbe& d) {
      s_sent(d);
      receive(d, {0x53, 0x30, 0x30, 0x31, 0x30, 0x0D});
      Bytes spoiled = record_105();
      spoiled[20] = 0x21;
      receive(d, spoiled);
      EXPECT_EQ(d.m_nInfopiaReceived, 0);
      EXPECT_EQ(d.m_nInfopiaPos, 0);
      EXPECT_EQ(d.m_bInfopiaInReply, 1);
      receive(d, record_106());
      EXPECT_EQ(d.m_bInfopiaInReply, 0);
    });
    EXPECT_EQ(text(), kRecord106);
  });
}

TEST_F(InfopiaTest, FailedWriteOfSIsShownAndTheProbeTimerStillRestarts) {
  run([&] {
    in_ui([&](GlimmetProbe& d) {
      d.m_nMeterType = METER_INFOPIA;
      d.open_meter_port(METER_INFOPIA);  // opens COM2 at 4800 and sends 'T'
    });
    ASSERT_EQ(read(1), Bytes{'T'});
    // The port's handle goes away while the object still counts as open: every
    // write fails from now on.
    in_ui([&](GlimmetProbe& d) {
      d.m_bAnswered = 1;
      d.m_nInfopiaPos = 1;
      d.m_pSerial->ClosePort();
      d.m_pSerial->m_bOpen = TRUE;
      receive(d, Bytes(12, '0'));
      EXPECT_EQ(d.m_nInfopiaState, INFOPIA_STATE_S_SENT);
    });
    EXPECT_EQ(text(), L"Serial Port WriteData Failed");
    ASSERT_TRUE(testing_support::wait_until([&] { return probe_ticks() > 0; }));
    // The tick after the answer sends 'T' again and says the meter is connected.
    ASSERT_TRUE(wait_text(L"인포피아 혈당계와 연결되었습니다."));
  });
}

}  // namespace
