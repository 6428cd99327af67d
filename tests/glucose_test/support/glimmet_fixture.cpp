/*
 * Holds the status texts and the acknowledgement frame the probe tests compare against, and the
 * fixture methods that drive the dialog from the script thread. The constructor creates the named
 * switch event and tells the harness which control's texts to record and which button closes the
 * dialog. press sets the driver's switch state before signalling that event, so whatever wakes on
 * it reads the new state. feed, in_ui and line_speed connect the script thread to the
 * user-interface thread and to the pty the meter sits on.
 */
#include "glimmet_fixture.h"

#include <termios.h>

#include <cstdio>

#include "JnjFrame.h"
#include "ScmDriver.h"

namespace glimmet_testing {

const wchar_t kTextStartup[] =
    L"혈당계를 제품 후면의 삽입부에 연결하세요.\n혈당계 연결 후 커멘트의 변화가 없다면\n스위치 불량입니다.";
const wchar_t kTextPressed[] = L"혈당 스위치가 눌렸습니다.";
const wchar_t kTextTryInfopia[] = L"혈당 스위치가 눌렸습니다.\n인포피아 혈당계와 연결시도 중입니다.";
const wchar_t kTextTryJnj[] = L"혈당 스위치가 눌렸습니다.\nJNJ 혈당계와 연결시도 중입니다.";
const wchar_t kTextFailed[] = L"혈당계와 연결상태를 확인하신 후 \n재시도하시기 바랍니다.\n테스트 실패";
const wchar_t kTextJnjDone[] = L"JNJ 혈당계와 테스트가 완료되었습니다.";
const Bytes kAck{0x02, 0x06, 0x07, 0x03, 0xFC, 0x72};

Bytes jnj_frame(uint8_t link, const Bytes& body) { return jnj_make_frame(link, body); }

GlimmetTest::GlimmetTest() {
  // The second argument FALSE makes it auto-reset, so each SetEvent releases one wait and then
  // clears itself.
  gm_event_ = CreateEvent(nullptr, FALSE, FALSE, L"GMChangeEvent");
  ui_.watch(IDC_STATIC_TEXT);
  ui_.close_with(IDC_BUTTON_EXIT);
}

GlimmetTest::~GlimmetTest() {
  // Dumped only on failure, so the program's debug trace appears next to the failed assertions.
  if (HasFailure()) std::fputs(("--- debug output ---\n" + debug_.text() + "\n---\n").c_str(), stderr);
  CloseHandle(gm_event_);
}

void GlimmetTest::run(const std::function<void()>& script, const char* scale) { ui_.run(dlg_, script, scale); }

void GlimmetTest::press(bool pressed) {
  // The state is set before the event is signalled; the other order could let a woken reader see
  // the old state.
  scm_.driver().set_gm_switch(pressed);
  SetEvent(gm_event_);
}

void GlimmetTest::script_readings(std::vector<BYTE> readings) {
  std::vector<std::vector<BYTE>> outputs;
  // Each reading becomes its own one-byte output: {1, 0} gives {{1}, {0}}, handed out one per
  // IOCTL_SCM_GM_STATUS call.
  for (BYTE r : readings) outputs.push_back({r});
  scm_.script(IOCTL_SCM_GM_STATUS, std::move(outputs));
}

void GlimmetTest::feed(const Bytes& bytes) {
  // The target is taken before sending, so it counts only these bytes: 40 already handled plus 6
  // sent waits for 46.
  int target = ui_.handled(WM_SERIAL_RXBYTE) + static_cast<int>(bytes.size());
  send(bytes);
  EXPECT_TRUE(ui_.wait([&] { return ui_.handled(WM_SERIAL_RXBYTE) >= target; }))
      << "handled " << ui_.handled(WM_SERIAL_RXBYTE) << " of " << target;
}

unsigned GlimmetTest::line_speed() {
  termios t{};
  tcgetattr(line_.slave(), &t);
  // Any other speed reads as 0, so an unset or unexpected baud fails the tests' equality checks
  // instead of matching.
  switch (cfgetospeed(&t)) {
    case B4800: return 4800;
    case B9600: return 9600;
    default: return 0;
  }
}

void GlimmetTest::in_ui(const std::function<void(GlimmetProbe&)>& fn) {
  // A false return from the harness fails the test through EXPECT, so the script keeps running.
  EXPECT_TRUE(ui_.in_ui([&] { fn(dlg_); }));
}

}  // namespace glimmet_testing
