// An Infopia record whose date, time or glucose field holds a byte that is not a
// digit is handled as one whose check failed, even when its check bytes agree.
#include <cstring>

#include "support/glimmet_fixture.h"

namespace {

using namespace glimmet_testing;

const wchar_t kHasData[] = L"인포피아 혈당계 테스트가 완료되었습니다.\n(측정데이터가 있습니다.)";

// Twenty record bytes with the two check bytes the meter would add.
Bytes with_check(const std::string& twenty) {
  Bytes r(twenty.begin(), twenty.end());
  r.resize(INFOPIA_RECORD_SIZE);
  infopia_seal_record(r.data());
  return r;
}

class InfopiaDigitsTest : public GlimmetTest {};

TEST_F(InfopiaDigitsTest, NonDigitInADigitFieldIsAFailedCheck) {
  struct Case {
    const char* what;
    std::string record;  // 20 bytes before the check bytes
    const wchar_t* shown;  // null: the header's text stays
  };
  const std::string good = "00011108120930105000";
  auto spoiled = [&](size_t at, char c) {
    std::string r = good;
    r[at] = c;
    return r;
  };
  const Case cases[] = {
      {"a valid record", good, L"인포피아 혈당계 테스트가 완료되었습니다.\n(date = 2011-8-12 9:30:00 Gluco = 105)"},
      {"a letter in the head is not a digit field", spoiled(1, 'Q'),
       L"인포피아 혈당계 테스트가 완료되었습니다.\n(date = 2011-8-12 9:30:00 Gluco = 105)"},
      {"a slash in the year", spoiled(4, '/'), nullptr},
      {"a colon in the month", spoiled(7, ':'), nullptr},
      {"a letter in the day", spoiled(8, 'A'), nullptr},
      {"a space in the hour", spoiled(11, ' '), nullptr},
      {"a zero byte in the minute", spoiled(12, '\0'), nullptr},
      {"a high byte in the glucose value", spoiled(16, '\xF0'), nullptr},
      {"a minus in the glucose value", spoiled(14, '-'), nullptr},
  };
  run([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      in_ui([&](GlimmetProbe& d) {
        d.reset_infopia_state();
        d.m_nMeterType = METER_INFOPIA;
        d.m_bAnswered = 1;
        d.m_nInfopiaState = INFOPIA_STATE_S_SENT;
        for (uint8_t b : Bytes{0x53, 0x30, 0x30, 0x31, 0x30, 0x0D}) d.on_infopia_byte(b);
        for (uint8_t b : with_check(c.record)) d.on_infopia_byte(b);
        EXPECT_EQ(d.m_nInfopiaReceived, 0);
        EXPECT_EQ(d.m_bInfopiaInReply, c.shown ? 0 : 1);  // a count of 1 ends at a valid one
        EXPECT_EQ(d.m_nInfopiaPos, 0);
      });
      EXPECT_EQ(text(), c.shown ? c.shown : kHasData);
    }
  });
}

}  // namespace
