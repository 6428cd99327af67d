// The Presmor dialog driven in process. The test thread runs the dialog modally
// (it is the user-interface thread); a script thread plays the meter on a pty
// linked as COM6 and the operator (buttons, exhaust button), and reads what the
// dialog shows through messages handled on the user-interface thread. The system
// control driver is served in process and every call to it is journalled,
// together with the debug channel; standard output is captured.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PresmorDlg.h"
#include "pty_pair.h"
#include "temp_root.h"

namespace presmor_testing {

using Bytes = std::vector<uint8_t>;

// Frames of the program, as the meter sees them.
inline const Bytes kAndConfig{0x1A, 0x09, 0x60, 0x41, 0x42, 0x41, 0x20, 0x04, 0xEF};
inline const Bytes kAndPatient{0x1A, 0x06, 0x61, 0x41, 0x04, 0xBC};
inline const Bytes kAndStart{0x1A, 0x0B, 0x62, 0x45, 0x41, 0x20, 0x31, 0x38, 0x30, 0x04, 0x33};
inline const Bytes kAndEnd{0x1A, 0x06, 0x63, 0x44, 0x04, 0x29};
inline const Bytes kJenexConfig{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x11, 0x00, 0x09, 0x01, 0x00, 0x0A};
inline const Bytes kJenexStart{0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x11, 0x81, 0x19, 0x01, 0x00, 0x9B};
inline const Bytes kJenexStop{0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x11, 0x81, 0x1A, 0x01, 0x00, 0x9C};

// One text the status control was given, with how much standard output the
// program had written by then.
struct StatusChange {
  std::wstring text;
  size_t stdout_length;
};

// The dialog with the test's reach into it.
class TestDlg : public CPresmorDlg {
 public:
  std::function<void()> on_started;  // runs once the dialog is up (user-interface thread)

  // Runs fn on the user-interface thread and waits for it; false once the
  // dialog is gone.
  bool in_ui(const std::function<void()>& fn);

  std::atomic<int> bytes_handled{0};   // WM_SERIAL_RXBYTE handled so far
  std::atomic<int> probe_ticks{0};     // WM_TIMER of the probe timer handled
  std::atomic<HWND> hwnd{nullptr};
  DWORD start_tick = 0;                // GetTickCount as the probe cycle started
  DWORD last_probe_tick = 0;

  std::vector<StatusChange> changes();  // every status text so far, in order
  std::wstring status();                // the status text now

  // Fields, read on the user-interface thread.
  int protocol() const { return m_nProtocol; }
  int connected() const { return m_bConnected; }
  int rx_pos() const { return m_nRxPos; }
  bool in_frame() const { return m_bInFrame != 0; }
  const BYTE* rx_frame() const { return m_rxFrame; }
  void set_protocol(int protocol) { m_nProtocol = protocol; }
  void set_rx_byte(int index, BYTE value) { m_rxFrame[index] = value; }
  void show(LPCTSTR text) { SetStatus(text); }
  void reset_receiver() { reset_and_receiver(); }

  std::function<size_t()> stdout_length;  // set by the fixture

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  static LRESULT CALLBACK status_proc(HWND, UINT, WPARAM, LPARAM);
  std::mutex mutex_;
  std::vector<StatusChange> changes_;
  WNDPROC status_super_ = nullptr;
};

// Captures file descriptor 1 while it lives.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  std::string text() const;
  size_t length() const;

 private:
  int saved_ = -1;
  int file_ = -1;
};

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
  bool wait_status(const std::wstring& text);
  bool wait_probe_ticks(int count);
  std::wstring status() { return dlg().status(); }
  void click(int id);
  // Clicks on the user-interface thread and returns exactly the bytes the click
  // wrote, with the family current as it was handled.
  Bytes click_in_ui(int id, int& family);
  void press_exhaust() { SetEvent(exhaust_event_); }
  // Nothing more from the program for `ticks` probe periods (a timer of the
  // test's own, on the user-interface thread).
  Bytes quiet_for_periods(int periods);

  // Takes the system control driver away (before run).
  void remove_scm();

  TestDlg& dlg() { return *dlg_; }
  std::string out() const { return stdout_.text(); }
  std::string debug();
  std::vector<std::string> journal();  // "scm 5001", "debug <text>", "com6 free"/"com6 held"

  testing_support::TempRoot root_;
  testing_support::PtyPair line_{root_.path() / "dev", "COM6"};

 private:
  struct Scm;
  std::unique_ptr<Scm> scm_;
  HANDLE exhaust_event_ = nullptr;
  StdoutCapture stdout_;
  std::unique_ptr<TestDlg> dlg_;
  std::mutex journal_mutex_;
  std::vector<std::string> journal_;
};

std::string hex(const Bytes& bytes);

}  // namespace presmor_testing
