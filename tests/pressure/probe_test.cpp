// The probe cycle: ten configuration frames, A&D first, one a second, the failure
// text after the tenth; what each family's connection reply does to the cycle.
#include <string>

#include "support/presmor_fixture.h"

namespace {

using namespace presmor_testing;

// Status texts are compared verbatim with what the status control receives, so they must match the
// program's strings exactly.
const std::wstring kConnecting =
    L"혈압계와 연결중입니다..\n메시지가 바뀔때까지 잠시 기다리세요..\n"
    L"혈압계와 연결되면 시작 버튼을 눌러 테스트를 시작해 주세요..";
const std::wstring kNotFound = L"혈압계 연결이 되어있지 않습니다.\n실패";
const std::wstring kPressStart = L"시작 버튼을 눌러 테스트를 시작하세요.";
const std::wstring kAndConnected = L"AND혈압계와 연결 되었습니다.\n시작버튼을 눌러 측정을 시작하세요.";
const std::wstring kJenexConnected = L"제넥셀 혈압계와 연결되었습니다.";

// Reply bytes that each family's meter writes back on the line through send().
const Bytes kAndConnectionReply{0x1B, 0x05, 0x60, 0x04, 0x00};
const Bytes kJenexConnectionReply{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00};

using Probe = PresmorTest;

// Each expect_frame reads one frame's worth of bytes and compares them. The status is sampled
// before the tenth read, to show that the connecting text stays up until the cycle ends.
TEST_F(Probe, NoMeterTenFramesAlternatingThenTheFailureText) {
  std::wstring text_before_tenth_tick;
  int protocol = -1;
  run([&] {
    for (int i = 0; i < 10; ++i) {
      if (i == 9) text_before_tenth_tick = status();
      expect_frame(i % 2 == 0 ? kAndConfig : kJenexConfig, "configuration frame");
    }
    ASSERT_TRUE(wait_status(kNotFound));
    EXPECT_TRUE(quiet_for_periods(3).empty()) << "no frame after the tenth";
    dlg().in_ui([&] { protocol = dlg().protocol(); });
  });
  EXPECT_EQ(text_before_tenth_tick, kConnecting);
  // The Jenex family stays selected because the tenth frame, at i == 9, is a Jenex frame.
  EXPECT_EQ(protocol, PROTOCOL_JENEX);
  // Nine ticks, not ten, because the first frame goes out before any tick. The 20 ms slack allows
  // for tick granularity.
  EXPECT_EQ(dlg().probe_ticks, 9);
  // Nine ticks of the 1000 ms timer: never sooner than nine periods.
  EXPECT_GE(dlg().last_probe_tick - dlg().start_tick, 9u * BP_PROBE_PERIOD - 20u);
  auto changes = dlg().changes();
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes[changes.size() - 2].text, kConnecting);
  EXPECT_EQ(changes.back().text, kNotFound);
  // Five of each, A&D first; the names of the configuration frames end the line.
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += "AND Send Configuration Command \nJenex Send Configuration Command \n";
  EXPECT_EQ(out().substr(0, expected.size()), expected);
}

// A reply right after the first frame stops the cycle before any tick, so probe_ticks stays 0.
TEST_F(Probe, AndReplyStopsTheCycleAtOnceAndSendsThePatientFrame) {
  int connected = 0;
  run([&] {
    expect_frame(kAndConfig, "first frame");
    send(kAndConnectionReply);
    expect_frame(kAndPatient, "patient frame");
    EXPECT_TRUE(wait_status(kAndConnected));
    EXPECT_TRUE(quiet_for_periods(2).empty()) << "the timer is stopped";
    dlg().in_ui([&] { connected = dlg().connected(); });
  }, "1");
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(dlg().probe_ticks, 0);
  EXPECT_EQ(dlg().changes().back().text, kAndConnected);
  EXPECT_NE(out().find("1B, 05, 60, 04, 00, Send Patient Command "), std::string::npos) << out();
}

// The Jenex reply arrives after tick one. The connected text it sets lasts only until tick two,
// which sets the press-start text and stops the timer.
TEST_F(Probe, JenexConnectionTextIsReplacedAtTheNextTick) {
  run([&] {
    expect_frame(kAndConfig, "A&D at 0 s");
    expect_frame(kJenexConfig, "Jenex at 1 s");
    ASSERT_TRUE(wait_probe_ticks(1));
    send(kJenexConnectionReply);
    ASSERT_TRUE(wait_status(kPressStart));
    // The tick count is bumped once the tick's handler returns, after the text it set.
    EXPECT_TRUE(wait_probe_ticks(2));
    EXPECT_EQ(dlg().probe_ticks.load(), 2) << "replaced by the very next tick";
    EXPECT_TRUE(quiet_for_periods(2).empty()) << "the tick stopped the timer";
  }, "1");
  auto changes = dlg().changes();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].text, kConnecting);
  EXPECT_EQ(changes[1].text, kJenexConnected);
  EXPECT_EQ(changes[2].text, kPressStart);
}

// The frames are only drained by size, not compared. A Jenex reply that comes after the failure
// text still connects, and Start then sends the Jenex start frame.
TEST_F(Probe, ReplyToTheTenthFrameReplacesTheFailureTextAndStays) {
  run([&] {
    for (int i = 0; i < 10; ++i) read(i % 2 == 0 ? kAndConfig.size() : kJenexConfig.size());
    ASSERT_TRUE(wait_status(kNotFound));
    send(kJenexConnectionReply);
    ASSERT_TRUE(wait_status(kJenexConnected));
    EXPECT_TRUE(quiet_for_periods(2).empty());
    EXPECT_EQ(status(), kJenexConnected);
    click(IDC_BUTTON_START);
    expect_frame(kJenexStart, "start after a late Jenex reply");
  });
}

}  // namespace
