// The probe cycle: ten configuration frames, A&D first, one a second, the failure
// text after the tenth; what each family's connection reply does to the cycle.
#include <string>

#include "support/presmor_fixture.h"
#include "support/presmor_texts.h"

namespace {

using namespace presmor_testing;

using Probe = PresmorTest;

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
    in_ui([&] { protocol = dlg().m_nProtocol; });
  });
  EXPECT_EQ(text_before_tenth_tick, kConnecting);
  EXPECT_EQ(protocol, PROTOCOL_JENEX);
  EXPECT_EQ(probe_ticks(), 9);
  // Nine ticks of the 1000 ms timer: never sooner than nine periods.
  EXPECT_GE(last_probe_tick() - start_tick(), 9u * BP_PROBE_PERIOD - 20u);
  auto changes = this->changes();
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes[changes.size() - 2].text, kConnecting);
  EXPECT_EQ(changes.back().text, kNotFound);
  // Five of each, A&D first; the names of the configuration frames end the line.
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += "AND Send Configuration Command \nJenex Send Configuration Command \n";
  EXPECT_EQ(out().substr(0, expected.size()), expected);
}

TEST_F(Probe, AndReplyStopsTheCycleAtOnceAndSendsThePatientFrame) {
  int connected = 0;
  run([&] {
    expect_frame(kAndConfig, "first frame");
    send(kAndConnectionReply);
    expect_frame(kAndPatient, "patient frame");
    EXPECT_TRUE(wait_status(kAndConnected));
    EXPECT_TRUE(quiet_for_periods(2).empty()) << "the timer is stopped";
    in_ui([&] { connected = dlg().m_bConnected; });
  }, "1");
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(probe_ticks(), 0);
  EXPECT_EQ(changes().back().text, kAndConnected);
  EXPECT_NE(out().find("1B, 05, 60, 04, 00, Send Patient Command "), std::string::npos) << out();
}

TEST_F(Probe, JenexConnectionTextIsReplacedAtTheNextTick) {
  run([&] {
    expect_frame(kAndConfig, "A&D at 0 s");
    expect_frame(kJenexConfig, "Jenex at 1 s");
    ASSERT_TRUE(wait_probe_ticks(1));
    send(kJenexConnectionReply);
    ASSERT_TRUE(wait_status(kPressStart));
    // The tick count is bumped once the tick's handler returns, after the text it set.
    EXPECT_TRUE(wait_probe_ticks(2));
    EXPECT_EQ(probe_ticks(), 2) << "replaced by the very next tick";
    EXPECT_TRUE(quiet_for_periods(2).empty()) << "the tick stopped the timer";
  }, "1");
  auto changes = this->changes();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].text, kConnecting);
  EXPECT_EQ(changes[1].text, kJenexConnected);
  EXPECT_EQ(changes[2].text, kPressStart);
}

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
