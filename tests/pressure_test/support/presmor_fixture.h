// The Presmor dialog driven in process on the dialog harness: the meter on a pty
// linked as COM6, the operator's buttons and exhaust button, the status text 1000
// watched with how much standard output the program had written at each change.
// Every call to the system control driver is journalled with the debug channel;
// standard output is captured.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PresmorDlg.h"
#include "debug_capture.h"
#include "dialog_harness.h"
#include "bp_frames.h"
#include "hex.h"
#include "journal.h"
#include "pty_pair.h"
#include "scm_service.h"
#include "stdout_capture.h"
#include "temp_root.h"

namespace presmor_testing {

using testing_support::Bytes;
using testing_support::hex;

// Frames of the program, as the meter sees them.
using namespace bp_frames;

// The meters' replies to a configuration frame.
inline const Bytes kAndConnectionReply{0x1B, 0x05, 0x60, 0x04, 0x00};
inline const Bytes kJenexConnectionReply{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00};

// The dialog with the members the tests reach.
class PresmorProbe : public CPresmorDlg {
 public:
  using CPresmorDlg::m_bConnected;
  using CPresmorDlg::m_bInFrame;
  using CPresmorDlg::m_nProtocol;
  using CPresmorDlg::m_nRxPos;
  using CPresmorDlg::m_rxFrame;
  using CPresmorDlg::reset_and_receiver;
  using CPresmorDlg::SetStatus;
};

// One text the status control was given, with how much standard output the
// program had written by then (its mark).
using StatusChange = testing_support::DialogHarness::TextChange;

class PresmorTest : public ::testing::Test {
 public:
  PresmorTest();
  ~PresmorTest() override;

  // Runs the dialog until the script has ended and the dialog has closed; the
  // script closes it with X unless it did so itself. Timers run at `scale`
  // (TERMINAL_TIME_SCALE): scripts whose meter has to answer within a probe
  // period run at 1, as the meter would; the others faster.
  void run(const std::function<void()>& script, const char* scale = "0.05");

  // --- for the script thread ---
  // The next `count` bytes the program wrote (bounded wait).
  Bytes read(size_t count) { return line_.read(count, std::chrono::seconds(30)); }
  // Reads the frame's length and expects exactly that frame.
  void expect_frame(const Bytes& frame, const char* what);
  // Bytes to the program all at once.
  void send(const Bytes& bytes) { line_.write(bytes); }
  // Bytes to the program one at a time, each handled before the next; after each
  // byte, check(index) runs on the script thread.
  void feed(const Bytes& bytes, const std::function<void(size_t)>& check = nullptr);
  bool wait_status(const std::wstring& text) { return ui_.wait_text(IDC_STATIC_TEXT, text); }
  bool wait_probe_ticks(int count) { return ui_.wait([&] { return probe_ticks() >= count; }); }
  std::wstring status() const { return ui_.text(IDC_STATIC_TEXT); }
  std::vector<StatusChange> changes() const { return ui_.changes(IDC_STATIC_TEXT); }  // in order
  int probe_ticks() const { return ui_.ticks(TIMER_BP_PROBE); }
  DWORD start_tick() const { return ui_.started(); }  // GetTickCount as the dialog started
  DWORD last_probe_tick() const { return ui_.last_tick(TIMER_BP_PROBE); }
  void click(int id) { ui_.click(id); }
  // Clicks on the user-interface thread and returns exactly the bytes the click
  // wrote, with the family current as it was handled.
  Bytes click_in_ui(int id, int& family);
  void press_exhaust() { SetEvent(exhaust_event_); }
  // Nothing more from the program for `periods` probe periods (a timer of the
  // test's own, on the user-interface thread); what it wrote meanwhile.
  Bytes quiet_for_periods(int periods);
  bool in_ui(const std::function<void()>& fn) { return ui_.in_ui(fn); }

  // Takes the system control driver away (before run).
  void remove_scm() { scm_.stop(); }

  PresmorProbe& dlg() { return dlg_; }
  std::string out() const { return stdout_.text(); }
  std::string debug() const { return debug_.text(); }
  // "scm 5001", "debug <text>", "com6 free"/"com6 held"
  std::vector<std::string> journal() const { return journal_.entries(); }

  testing_support::TempRoot root_;
  testing_support::PtyPair line_{root_.path() / "dev", "COM6"};

 private:
  testing_support::Journal journal_;
  testing_support::DebugCapture debug_{&journal_};
  testing_support::ScmService scm_{root_.path(), &journal_};
  HANDLE exhaust_event_ = nullptr;
  testing_support::StdoutCapture stdout_;
  testing_support::DialogHarness ui_;
  testing_support::Harnessed<PresmorProbe> dlg_{ui_};
};

}  // namespace presmor_testing
