// What passes through the system control and backlight drivers: every code with
// its sizes, refusals that leave the state alone, and what the terminal is told.
#include <gtest/gtest.h>

#include <vector>

#include "pwm_driver.h"
#include "scm_device.h"
#include "winerror.h"

namespace {

using sim::ScmState;

// Builds a request whose input is in_size filler bytes of 0xEE; for most codes only the input's
// length matters.
kernel::DeviceRequest request(DWORD code, size_t in_size, DWORD out_capacity) {
  kernel::DeviceRequest r;
  r.code = code;
  r.input.assign(in_size, 0xEE);
  r.out_capacity = out_capacity;
  return r;
}

// Compares only these five fields; a difference anywhere else in ScmState goes unnoticed.
bool same(const ScmState& a, const ScmState& b) {
  return a.led == b.led && a.bt_power == b.bt_power && a.bt_resets == b.bt_resets &&
         a.gm_switch == b.gm_switch && a.bp_connector == b.bp_connector;
}

struct ScmCase {
  const char* what;
  // The prior call must succeed, and it gives the case a state its own code can visibly undo or
  // keep.
  DWORD prior;  // a call made first, 0 for none
  DWORD code;
  size_t in_size;
  DWORD out_capacity;
  DWORD status;
  size_t out_size;
  ScmState after;  // from a driver whose switch is pressed, everything else off
};

// The switch is set because every case's driver has set_gm_switch(true) called before its calls.
ScmState pressed_only() {
  ScmState s;
  s.gm_switch = 1;
  return s;
}

// Applies one change on top of pressed_only; for example, the LED-on lambda gives a state with the
// switch at 1 and the LED on.
ScmState with(void (*change)(ScmState&)) {
  ScmState s = pressed_only();
  change(s);
  return s;
}

TEST(ScmDriver, EachCodeWithItsSizes) {
  const std::vector<ScmCase> cases{
      {"LED on, no input", 0, 0x1001, 0, 0, ERROR_SUCCESS, 0, with([](ScmState& s) { s.led = true; })},
      {"LED on, one byte", 0, 0x1001, 1, 0, ERROR_SUCCESS, 0, with([](ScmState& s) { s.led = true; })},
      {"LED off", 0x1001, 0x1002, 1, 0, ERROR_SUCCESS, 0, pressed_only()},
      {"BT on", 0, 0x2001, 0, 0, ERROR_SUCCESS, 0, with([](ScmState& s) { s.bt_power = true; })},
      {"BT reset", 0, 0x2003, 0, 0, ERROR_SUCCESS, 0, with([](ScmState& s) { s.bt_resets = 1; })},
      {"GM status", 0, 0x4001, 0, 1, ERROR_SUCCESS, 1, pressed_only()},
      {"GM status, roomy buffer", 0, 0x4001, 0, 8, ERROR_SUCCESS, 1, pressed_only()},
      {"GM status, no buffer", 0, 0x4001, 0, 0, ERROR_INSUFFICIENT_BUFFER, 0, pressed_only()},
      {"BP on", 0, 0x5001, 0, 0, ERROR_SUCCESS, 0, with([](ScmState& s) { s.bp_connector = true; })},
      {"BP off", 0x5001, 0x5002, 0, 0, ERROR_SUCCESS, 0, pressed_only()},
      {"unknown code keeps the LED", 0x1001, 0x1003, 0, 0, ERROR_INVALID_PARAMETER, 0,
       with([](ScmState& s) { s.led = true; })},
      {"unknown code", 0, 0x1003, 0, 4, ERROR_INVALID_PARAMETER, 0, pressed_only()},
      {"backlight code on SCM", 0, 0x220FA8, 12, 0, ERROR_INVALID_PARAMETER, 0, pressed_only()},
  };
  // A fresh driver per case, so no case sees another's LED, power or reset count.
  for (const auto& c : cases) {
    sim::ScmDriver driver;
    driver.set_gm_switch(true);
    // For "LED off" the prior 0x1001 turns the LED on first, so 0x1002 has something to turn off.
    if (c.prior) {
      ASSERT_EQ(driver.handle(request(c.prior, 0, 0)).status, ERROR_SUCCESS) << c.what;
    }
    kernel::DeviceReply reply = driver.handle(request(c.code, c.in_size, c.out_capacity));
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.output.size(), c.out_size) << c.what;
    EXPECT_TRUE(same(driver.state(), c.after)) << c.what;
  }
}

TEST(ScmDriver, StatusByteFollowsTheSwitch) {
  sim::ScmDriver driver;
  // at(0) throws when the reply has no output, so an empty reply fails the test instead of reading
  // past the end.
  auto status = [&] { return driver.handle(request(0x4001, 0, 1)).output.at(0); };
  EXPECT_EQ(status(), 0);
  driver.set_gm_switch(true);
  EXPECT_EQ(status(), 1);
  driver.set_gm_switch(false);
  EXPECT_EQ(status(), 0);
}

TEST(ScmDriver, TellsTheTerminalOnlyWhatChangedOutsideIt) {
  sim::ScmDriver driver;
  std::vector<sim::ScmNotice> notices;
  driver.set_listener([&](sim::ScmNotice n) { notices.push_back(n); });
  // Every call has an out capacity of 1; LED on, GM status and the unknown 0x9999 must produce no
  // notice.
  for (DWORD code : {0x1001u, 0x2001u, 0x2003u, 0x4001u, 0x5001u, 0x5002u, 0x9999u})
    driver.handle(request(code, 0, 1));
  // A reset with no output room still counts and notifies, giving the second bt_reset and a count
  // of 2.
  driver.handle(request(0x2003, 0, 0));
  EXPECT_EQ(notices, (std::vector<sim::ScmNotice>{sim::ScmNotice::bt_power_on, sim::ScmNotice::bt_reset,
                                                  sim::ScmNotice::bp_on, sim::ScmNotice::bp_off,
                                                  sim::ScmNotice::bt_reset}));
  EXPECT_EQ(driver.state().bt_resets, 2u);
}

TEST(PwmDriver, TakesTheTwelveByteInputOnly) {
  struct Case {
    const char* what;
    DWORD code;
    size_t in_size;
    DWORD status;
  };
  const std::vector<Case> cases{
      {"exact input", 0x220FA8, 12, ERROR_SUCCESS},
      {"longer input, first twelve bytes", 0x220FA8, 16, ERROR_SUCCESS},
      {"short input", 0x220FA8, 11, ERROR_INSUFFICIENT_BUFFER},
      {"no input", 0x220FA8, 0, ERROR_INSUFFICIENT_BUFFER},
      {"other code", 0x220FA4, 12, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    sim::PwmDriver driver;
    kernel::DeviceRequest r = request(c.code, c.in_size, 0);
    // {level - 1, level, third word} = {20, 21, 0x01020304}, little-endian
    const BYTE words[16] = {20, 0, 0, 0, 21, 0, 0, 0, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF};
    for (size_t i = 0; i < r.input.size(); ++i) r.input[i] = words[i];
    kernel::DeviceReply reply = driver.handle(r);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_TRUE(reply.output.empty()) << c.what;
    sim::PwmState s = driver.state();
    // On success the level is the second word, 21, and all three words are kept; on refusal the
    // level stays at the 31 a fresh driver reports and no input is recorded.
    if (c.status == ERROR_SUCCESS) {
      EXPECT_EQ(s.level, 21u) << c.what;
      ASSERT_TRUE(s.input) << c.what;
      EXPECT_EQ(*s.input, (std::array<DWORD, 3>{20, 21, 0x01020304})) << c.what;
    } else {
      EXPECT_EQ(s.level, 31u) << c.what;
      EXPECT_FALSE(s.input) << c.what;
    }
  }
}

}  // namespace
