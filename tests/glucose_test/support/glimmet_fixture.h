// The Glimmet dialog driven in process on the dialog harness: the meter on a pty
// linked as COM2, the slot switch through the in-process system control driver
// (its readings can be scripted one by one), the status text 1000 watched.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GlimmetDlg.h"
#include "debug_capture.h"
#include "dialog_harness.h"
#include "hex.h"
#include "pty_pair.h"
#include "scm_service.h"
#include "temp_root.h"

namespace glimmet_testing {

using testing_support::Bytes;
using testing_support::hex;

extern const wchar_t kTextStartup[];
extern const wchar_t kTextPressed[];
extern const wchar_t kTextTryInfopia[];
extern const wchar_t kTextTryJnj[];
extern const wchar_t kTextFailed[];
extern const wchar_t kTextJnjDone[];
extern const Bytes kAck;

// The dialog with the members the tests reach.
class GlimmetProbe : public CGlimmetDlg {
 public:
  using CGlimmetDlg::m_bAnswered;
  using CGlimmetDlg::m_bInfopiaHasData;
  using CGlimmetDlg::m_bInfopiaInRecords;
  using CGlimmetDlg::m_bInfopiaInReply;
  using CGlimmetDlg::m_bJnjInFrame;
  using CGlimmetDlg::m_nAttempts;
  using CGlimmetDlg::m_nInfopiaExpected;
  using CGlimmetDlg::m_nInfopiaPos;
  using CGlimmetDlg::m_nInfopiaReceived;
  using CGlimmetDlg::m_nInfopiaState;
  using CGlimmetDlg::m_nJnjCommand;
  using CGlimmetDlg::m_nJnjRecordCount;
  using CGlimmetDlg::m_nJnjRecordIndex;
  using CGlimmetDlg::m_nJnjRxPos;
  using CGlimmetDlg::m_nMeterType;
  using CGlimmetDlg::m_pSerial;
  using CGlimmetDlg::on_infopia_byte;
  using CGlimmetDlg::on_jnj_byte;
  using CGlimmetDlg::open_meter_port;
  using CGlimmetDlg::reset_infopia_state;
  using CGlimmetDlg::send_jnj_read_count;
};

class GlimmetTest : public ::testing::Test {
 protected:
  GlimmetTest();
  ~GlimmetTest() override;

  // Runs the dialog until the script has ended, then closes it with X.
  void run(const std::function<void()>& script, const char* scale = "0.05");

  // --- for the script thread ---
  // The switch pressed (or released) and its event signalled.
  void press(bool pressed = true);
  // The switch readings the driver gives next, one per call, before the switch state.
  void script_readings(std::vector<BYTE> readings);
  Bytes read(size_t count) { return line_.read(count, std::chrono::seconds(30)); }
  void send(const Bytes& bytes) { line_.write(bytes); }
  // Sends bytes and waits until the dialog has handled all of them.
  void feed(const Bytes& bytes);
  bool wait_text(const std::wstring& text) { return ui_.wait_text(IDC_STATIC_TEXT, text); }
  // Waits `periods` probe periods on a timer of the dialog's own clock.
  void quiet_for_periods(int periods) { EXPECT_TRUE(ui_.quiet_for(2000 * periods)); }
  unsigned line_speed();  // baud the program set on COM2
  // Runs fn with the dialog's members on the user-interface thread.
  void in_ui(const std::function<void(GlimmetProbe&)>& fn);

  std::vector<std::wstring> texts() const { return ui_.texts(IDC_STATIC_TEXT); }  // every text 1000 was given
  std::wstring text() const { return ui_.text(IDC_STATIC_TEXT); }
  int probe_ticks() const { return ui_.ticks(TIMER_GM_PROBE); }

  testing_support::TempRoot root_;
  testing_support::PtyPair line_{root_.path() / "dev", "COM2"};
  testing_support::DebugCapture debug_;
  testing_support::ScmService scm_{root_.path()};
  testing_support::DialogHarness ui_;
  testing_support::Harnessed<GlimmetProbe> dlg_{ui_};

 private:
  HANDLE gm_event_ = nullptr;
};

// A well-formed JnjFrame from its link byte and body (the protocol module's).
Bytes jnj_frame(uint8_t link, const Bytes& body);

}  // namespace glimmet_testing
