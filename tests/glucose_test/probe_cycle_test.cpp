// The probe cycle against a meter on a pty: family order and speeds, the failure
// after six unanswered attempts, a JNJ answer to the last one, the debounce and
// one attempt per press after a failure.
#include <ctime>

#include "kernel/object.h"

#include "support/glimmet_fixture.h"

namespace {

using namespace glimmet_testing;

class ProbeCycleTest : public GlimmetTest {
 protected:
  // Reads the next probe and checks its family and speed.
  void expect_probe(int family, int attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    if (family == METER_INFOPIA) {
      Bytes t = read(1);
      ASSERT_EQ(t, Bytes{'T'});
      EXPECT_EQ(line_speed(), 4800u);
      return;
    }
    Bytes f = read(13);
    ASSERT_EQ(f.size(), 13u) << hex(f);
    EXPECT_EQ(line_speed(), 9600u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), (Bytes{0x02, 0x0D, 0x03, 0x05, 0x20, 0x01})) << hex(f);
    EXPECT_EQ(f[10], 0x03);
    // The clock is the terminal's UTC clock.
    int64_t sent = f[6] | f[7] << 8 | f[8] << 16 | static_cast<int64_t>(f[9]) << 24;
    EXPECT_LE(std::llabs(sent - static_cast<int64_t>(std::time(nullptr))), 5);
    EXPECT_EQ(jnj_frame(0x03, Bytes(f.begin() + 3, f.begin() + 10)), f) << "CRC: " << hex(f);
  }
  void expect_six_probes() {
    for (int i = 0; i < 6; ++i) expect_probe(i % 2 == 0 ? METER_INFOPIA : METER_JNJ, i + 1);
  }
  int attempts() {
    int n = -1;
    in_ui([&](GlimmetProbe& d) { n = d.m_nAttempts; });
    return n;
  }
};

TEST_F(ProbeCycleTest, SixUnansweredAttemptsAlternateFromInfopiaThenFail) {
  run([&] {
    press();
    expect_six_probes();
    ASSERT_TRUE(wait_text(kTextFailed)) << testing::PrintToString(text());
    ASSERT_TRUE(testing_support::wait_until([&] { return probe_ticks() == 6; }));
    quiet_for_periods(2);
    EXPECT_EQ(probe_ticks(), 6);
    EXPECT_TRUE(line_.read_pending().empty());
    EXPECT_EQ(attempts(), 6);
    // After the failure, each press makes one attempt with the next family.
    press();
    expect_probe(METER_INFOPIA, 7);
    ASSERT_TRUE(testing_support::wait_until([&] { return attempts() == 7; }));
    ASSERT_TRUE(wait_text(kTextFailed));
    press();
    expect_probe(METER_JNJ, 8);
    ASSERT_TRUE(testing_support::wait_until([&] { return attempts() == 8; }));
    ASSERT_TRUE(wait_text(kTextFailed));
    quiet_for_periods(2);
    EXPECT_TRUE(line_.read_pending().empty());
  });
  std::vector<std::wstring> expected{kTextStartup, kTextPressed};
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), {kTextTryInfopia, kTextTryJnj});
  expected.push_back(kTextFailed);
  for (const wchar_t* family : {kTextTryInfopia, kTextTryJnj})
    expected.insert(expected.end(), {kTextPressed, family, kTextFailed});
  EXPECT_EQ(texts(), expected);
}

TEST_F(ProbeCycleTest, JnjAnswerToTheSixthAttemptReplacesTheFailure) {
  run([&] {
    press();
    expect_six_probes();
    ASSERT_TRUE(wait_text(kTextFailed));
    send(jnj_frame(0x02, {0x05, 0x06, 0x00, 0x6D, 0x44, 0x4E}));
    ASSERT_TRUE(wait_text(kTextJnjDone));
    EXPECT_EQ(read(6), kAck);
  });
  EXPECT_EQ(debug_.count("Received Data : Expected Receive "), 2u);
  EXPECT_TRUE(debug_.contains("RTC Current Setting = ")) << debug_.text();
  EXPECT_TRUE(debug_.contains("MY PC time = "));
  EXPECT_TRUE(debug_.contains("Write Reply : 02,06,07,03,FC,72,\r\n"));
}

TEST_F(ProbeCycleTest, JnjAnswerEndsTheCycleAndTheNextPressStartsAtInfopia) {
  run([&] {
    press();
    expect_probe(METER_INFOPIA, 1);
    expect_probe(METER_JNJ, 2);
    send(jnj_frame(0x02, {0x05, 0x06, 0x00, 0x6D, 0x44, 0x4E}));
    ASSERT_TRUE(wait_text(kTextJnjDone));
    EXPECT_EQ(read(6), kAck);
    EXPECT_EQ(probe_ticks(), 2);
    quiet_for_periods(2);
    EXPECT_EQ(probe_ticks(), 2);
    press();
    expect_probe(METER_INFOPIA, 3);
    ASSERT_TRUE(wait_text(kTextTryInfopia));
  }, "0.5");  // the meter answers within the probe period
}

TEST_F(ProbeCycleTest, SwitchReleasedAtTheSecondReadingStartsNothing) {
  run([&] {
    script_readings({1, 0});
    press();
    ASSERT_TRUE(testing_support::wait_until([&] { return debug_.contains("GM Status = 0,\r\n"); }));
    quiet_for_periods(2);
    EXPECT_EQ(probe_ticks(), 0);
    EXPECT_TRUE(line_.read_pending().empty());
    // A release event reads released and starts nothing either.
    press(false);
    ASSERT_TRUE(testing_support::wait_until([&] { return debug_.count("GM Status = 0,\r\n") == 2; }));
    quiet_for_periods(1);
    EXPECT_EQ(probe_ticks(), 0);
  });
  EXPECT_EQ(texts(), std::vector<std::wstring>{kTextStartup});
  EXPECT_EQ(debug_.count("GM Status = 1,\r\n"), 1u);
}

TEST_F(ProbeCycleTest, XClosesThePortAndStopsTheMonitor) {
  run([&] {
    press();
    expect_probe(METER_INFOPIA, 1);
  });
  // The port is free again and nobody waits on the switch event.
  HANDLE port = CreateFile(L"COM2:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(port, INVALID_HANDLE_VALUE);
  if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
  HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"GMChangeEvent");
  EXPECT_EQ(kernel::event_waiter_count(event), 0);
  CloseHandle(event);
}

}  // namespace
