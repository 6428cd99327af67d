// The drivers of a running terminal as the programs see them: CreateFile and
// DeviceIoControl on "SCM1:" and "PWM1:", absent drivers, and the driver events
// signalled by termsim commands.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <thread>

#include "terminal_fixture.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using sim_testing::TerminalTest;

// Opens a named driver for shared read and write; it must already exist.
HANDLE open_driver(const wchar_t* name) {
  return CreateFile(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
}

BYTE gm_status() {
  HANDLE scm = open_driver(L"SCM1:");
  EXPECT_NE(scm, INVALID_HANDLE_VALUE);
  // Pre-filled with 0xAA, which is neither 0 nor 1, so a call that writes nothing fails the
  // comparisons of its callers.
  BYTE status = 0xAA;
  EXPECT_TRUE(DeviceIoControl(scm, 0x4001, nullptr, 0, &status, 1, nullptr, nullptr));
  CloseHandle(scm);
  return status;
}

TEST_F(TerminalTest, SystemControlCallsKeepTheirState) {
  up();
  HANDLE scm = open_driver(L"SCM1:");
  ASSERT_NE(scm, INVALID_HANDLE_VALUE) << GetLastError();
  // The one-byte input shows that LED on takes an input byte as well as none.
  BYTE one = 0;
  struct Call {
    DWORD code;
    LPVOID in;
    DWORD in_size;
    const char* key;
    const char* value;
  };
  const Call calls[] = {
      {0x1001, nullptr, 0, "led", "on"},        {0x1002, nullptr, 0, "led", "off"},
      {0x1001, &one, 1, "led", "on"},           {0x2001, nullptr, 0, "bt_power", "on"},
      {0x2003, nullptr, 0, "bt_resets", "1"},   {0x2003, nullptr, 0, "bt_resets", "2"},
      {0x5001, nullptr, 0, "bp_connector", "on"}, {0x5002, nullptr, 0, "bp_connector", "off"},
  };
  // Calls run in order and state() is checked after each, so bt_resets must read 1 and then 2.
  for (const auto& c : calls) {
    EXPECT_TRUE(DeviceIoControl(scm, c.code, c.in, c.in_size, nullptr, 0, nullptr, nullptr)) << std::hex << c.code;
    EXPECT_EQ(state()[c.key], c.value) << std::hex << c.code;
  }
  CloseHandle(scm);
}

TEST_F(TerminalTest, RefusedCallsChangeNothingAndStayInTheirBuffers) {
  up();
  HANDLE scm = open_driver(L"SCM1:");
  ASSERT_NE(scm, INVALID_HANDLE_VALUE);
  // The LED is turned on first so that before holds a state other than the fresh one for the
  // refusals to leave alone.
  ASSERT_TRUE(DeviceIoControl(scm, 0x1001, nullptr, 0, nullptr, 0, nullptr, nullptr));
  auto before = state();

  std::array<BYTE, 8> guard;
  // 0xCD marks bytes the driver must not touch.
  guard.fill(0xCD);
  DWORD returned = 77;
  // A zero-byte output buffer is refused for the status code, and the guard's first byte stays
  // unwritten.
  EXPECT_FALSE(DeviceIoControl(scm, 0x4001, nullptr, 0, guard.data(), 0, &returned, nullptr));
  EXPECT_EQ(guard[0], 0xCD);
  EXPECT_FALSE(DeviceIoControl(scm, 0x7777, nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(state(), before);

  // One byte and not more, also into a larger buffer.
  ASSERT_EQ(termsim({"press", "gm-switch"}).status, 0);
  returned = 0;
  EXPECT_TRUE(DeviceIoControl(scm, 0x4001, nullptr, 0, guard.data(), 1, &returned, nullptr));
  EXPECT_EQ(returned, 1u);
  EXPECT_EQ(guard[0], 1);
  EXPECT_EQ(guard[1], 0xCD);
  CloseHandle(scm);

  HANDLE pwm = open_driver(L"PWM1:");
  ASSERT_NE(pwm, INVALID_HANDLE_VALUE);
  // The level is the second word, so these words set the level to 20 and record the input as "19
  // 20 0".
  DWORD words[3] = {19, 20, 0};
  // Eleven bytes is one short of three words: refused, with no input recorded and no call counted.
  EXPECT_FALSE(DeviceIoControl(pwm, 0x220FA8, words, 11, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(state()["backlight_input"], "-");
  EXPECT_EQ(state()["backlight_calls"], "0");
  EXPECT_TRUE(DeviceIoControl(pwm, 0x220FA8, words, 12, nullptr, 0, nullptr, nullptr));
  auto after = state();
  EXPECT_EQ(after["backlight_level"], "20");
  EXPECT_EQ(after["backlight_input"], "19 20 0");
  EXPECT_EQ(after["backlight_calls"], "1");
  // The same level again is a call of its own.
  EXPECT_TRUE(DeviceIoControl(pwm, 0x220FA8, words, 12, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(state()["backlight_calls"], "2");
  // Any other code is refused and leaves the call count at 2.
  EXPECT_FALSE(DeviceIoControl(pwm, 0x220FA9, words, 12, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(state()["backlight_calls"], "2");
  CloseHandle(pwm);
}

TEST_F(TerminalTest, LeftOutDriversAreAbsent) {
  struct Case {
    std::vector<std::string> options;
    bool scm, pwm, events;
  };
  // Each case leaves out exactly one of the two drivers or the events.
  const Case cases[] = {
      {{"--no-scm"}, false, true, true},
      {{"--no-pwm"}, true, false, true},
      {{"--no-events"}, true, true, false},
  };
  for (const auto& c : cases) {
    up(c.options);
    for (auto [name, present] : {std::pair{L"SCM1:", c.scm}, std::pair{L"PWM1:", c.pwm}}) {
      HANDLE h = open_driver(name);
      EXPECT_EQ(h != INVALID_HANDLE_VALUE, present) << c.options[0];
      if (h == INVALID_HANDLE_VALUE) {
        EXPECT_NE(GetLastError(), ERROR_SUCCESS) << c.options[0];
      } else {
        CloseHandle(h);
      }
    }
    HANDLE gm = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"GMChangeEvent");
    EXPECT_EQ(gm != nullptr, c.events) << c.options[0];
    if (gm) CloseHandle(gm);
    // The terminal is brought down after each case so the next up starts with only its own
    // options.
    ASSERT_EQ(termsim({"down"}).status, 0);
  }
}

TEST_F(TerminalTest, AbsentPortHasNoDeviceEntry) {
  up({"--com3", "absent"});
  // symlink_status is used so a dangling entry still counts as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_.path() / "dev" / "COM3")));
  EXPECT_TRUE(fs::exists(fs::symlink_status(root_.path() / "dev" / "COM2")));
  EXPECT_EQ(state()["COM3"], "absent");
  // A peer command on the absent port makes its entry appear.
  ASSERT_EQ(termsim({"peer", "COM3", "echo"}).status, 0);
  EXPECT_TRUE(fs::exists(fs::symlink_status(root_.path() / "dev" / "COM3")));
}

TEST_F(TerminalTest, CommandsSignalTheDriverEventsOfAnotherProcess) {
  up();
  struct Case {
    std::vector<std::string> command;
    const wchar_t* event;
    int status_byte;  // -1: not read
  };
  const Case cases[] = {
      {{"press", "gm-switch"}, L"GMChangeEvent", 1},
      {{"release", "gm-switch"}, L"GMChangeEvent", 0},
      {{"press", "exhaust"}, L"SMSWChangeEvent", -1},
      {{"power", "on"}, L"ACOnEvent", -1},
      {{"power", "off"}, L"ACOffEvent", -1},
      {{"battery-warning"}, L"BatteryWarningEvent", -1},
  };
  for (const auto& c : cases) {
    HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, c.event);
    ASSERT_NE(event, nullptr) << c.command[0];
    // The event must start unsignalled, or the waiter below could wake without the command.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << c.command[0] << ": unsignalled at first";
    DWORD woke = WAIT_FAILED;
    // The waiter is started before the command so the signal reaches a thread already blocked on
    // the event.
    std::thread waiter([&] { woke = WaitForSingleObject(event, 20000); });
    ASSERT_EQ(termsim(c.command).status, 0);
    waiter.join();
    EXPECT_EQ(woke, WAIT_OBJECT_0) << c.command[0];
    // After waking one waiter the event reads unsignalled again, as an auto-reset event does.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << c.command[0] << ": auto-reset";
    // Only the switch cases read the status byte, which must follow the press (1) and the release
    // (0).
    if (c.status_byte >= 0) {
      EXPECT_EQ(gm_status(), c.status_byte) << c.command[0];
    }
    CloseHandle(event);
  }
  // The last power command in the cases is off, so the terminal must report external power off.
  EXPECT_EQ(state()["external_power"], "off");
}

TEST_F(TerminalTest, EventsAProgramCreatedAreSignalledToo) {
  up({"--no-events"});
  // As the key test does when the driver has not made them.
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, L"SMSWChangeEvent");
  ASSERT_NE(event, nullptr);
  ASSERT_EQ(termsim({"press", "exhaust"}).status, 0);
  EXPECT_EQ(WaitForSingleObject(event, 20000), WAIT_OBJECT_0);
  CloseHandle(event);
}

}  // namespace
