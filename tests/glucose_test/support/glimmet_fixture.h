// The Glimmet dialog driven in process. The test thread runs the dialog modally
// (it is the user-interface thread); a script thread plays the meter on a pty
// linked as COM2 and the operator (slot switch), and looks into the dialog by
// running code on the user-interface thread. The system control driver is served
// in process; its switch readings can be scripted one by one.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GlimmetDlg.h"
#include "pty_pair.h"
#include "debug_capture.h"
#include "temp_root.h"

namespace glimmet_testing {

using Bytes = std::vector<uint8_t>;

extern const wchar_t kTextStartup[];
extern const wchar_t kTextPressed[];
extern const wchar_t kTextTryInfopia[];
extern const wchar_t kTextTryJnj[];
extern const wchar_t kTextFailed[];
extern const wchar_t kTextJnjDone[];
extern const Bytes kAck;

class TestDlg : public CGlimmetDlg {
 public:
  // Runs fn on the user-interface thread and waits for it; false once the dialog is gone.
  bool in_ui(const std::function<void()>& fn);
  std::vector<std::wstring> texts();  // every text control 1000 was given, in order
  std::wstring text();
  std::atomic<int> probe_ticks{0};
  std::atomic<int> bytes_handled{0};
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<bool> quiet_done{false};

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  static LRESULT CALLBACK text_proc(HWND, UINT, WPARAM, LPARAM);
  std::mutex mutex_;
  std::vector<std::wstring> texts_;
  WNDPROC text_super_ = nullptr;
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
  bool wait_text(const std::wstring& text);
  // Waits `periods` probe periods on a timer of the dialog's own clock.
  void quiet_for_periods(int periods);
  unsigned line_speed();  // baud the program set on COM2
  // Runs fn with the dialog's members on the user-interface thread.
  void in_ui(const std::function<void(TestDlg&)>& fn);

  TestDlg& dlg() { return *dlg_; }

  testing_support::TempRoot root_;
  testing_support::PtyPair line_{root_.path() / "dev", "COM2"};
  testing_support::DebugCapture debug_;

 private:
  struct Scm;
  std::unique_ptr<Scm> scm_;
  HANDLE gm_event_ = nullptr;
  std::unique_ptr<TestDlg> dlg_;
};

std::string hex(const Bytes& bytes);
// A well-formed JnjFrame from its link byte and body.
Bytes jnj_frame(uint8_t link, const Bytes& body);

}  // namespace glimmet_testing
