// The Omnicheck main dialog on the dialog harness: the test thread runs it
// modally, a script plays the operator; the reports it was sent are recorded,
// and a test dialog runs from it as a Nested probe (run_nested).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "OmnicheckDlg.h"
#include "debug_capture.h"
#include "dialog_harness.h"
#include "eventually.h"
#include "temp_root.h"

namespace omnicheck_testing {

using testing_support::DebugCapture;
using testing_support::DialogHarness;
using testing_support::eventually;
using testing_support::Nested;

struct Report {
  WPARAM test;
  LPARAM report;
  bool operator==(const Report& o) const { return test == o.test && report == o.report; }
};
inline void PrintTo(const Report& r, std::ostream* out) {
  *out << "{test " << r.test << ", report 0x" << std::hex << r.report << std::dec << "}";
}

class MainProbe : public COmnicheckDlg {
 public:
  using COmnicheckDlg::AddResultLine;
  DWORD test_result(int index) const { return m_testResult[index]; }
  std::vector<Report> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_TEST_RESULT) {
      std::lock_guard lock(mutex_);
      reports_.push_back({wparam, lparam});
    }
    return COmnicheckDlg::WindowProc(message, wparam, lparam);
  }

 private:
  std::mutex mutex_;
  std::vector<Report> reports_;
};

class OmnicheckTest : public ::testing::Test {
 protected:
  OmnicheckTest() { ui_.close_with(IDC_BTN_EXIT); }
  ~OmnicheckTest() override {
    if (HasFailure()) std::fputs(("--- debug output ---\n" + debug_.text() + "\n---\n").c_str(), stderr);
  }

  // Runs the main dialog until the script has ended; then ends whatever test
  // dialog is still up and the main dialog with its exit button.
  void run(const std::function<void()>& script, const char* scale = "0.1") { ui_.run(main_, script, scale); }

  // --- for the script thread ---
  void in_ui(const std::function<void()>& fn) { EXPECT_TRUE(ui_.in_ui(fn)); }
  void settle() { EXPECT_TRUE(ui_.settle()) << "posted messages not handled"; }
  template <class TProbe>
  TProbe* start_dialog(std::function<void(TProbe&)> setup = nullptr) {
    return ui_.run_nested<TProbe>(std::move(setup));
  }
  void click(HWND window, int id) { ASSERT_TRUE(DialogHarness::click(window, id)) << "no control " << id; }
  void click_main(int id) { click(ui_.hwnd(), id); }
  void press(HWND window, POINT point) { EXPECT_TRUE(DialogHarness::press(window, point)); }
  void release(HWND window, POINT point) { EXPECT_TRUE(DialogHarness::release(window, point)); }
  void key(HWND window, UINT virtual_key) { EXPECT_TRUE(DialogHarness::key(window, virtual_key)); }
  std::vector<std::wstring> lines() const { return ui_.list_lines(IDC_LIST_RESULT); }

  MainProbe& main() { return main_; }
  HWND main_hwnd() const { return ui_.hwnd(); }

  testing_support::TempRoot root_;
  DebugCapture debug_;
  DialogHarness ui_;
  testing_support::Harnessed<MainProbe> main_{ui_};
};

}  // namespace omnicheck_testing
