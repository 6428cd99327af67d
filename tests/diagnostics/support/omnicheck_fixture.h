// The Omnicheck main dialog driven in process. The test thread runs the main dialog
// modally (it is the user-interface thread); a script thread plays the operator: it
// clicks, presses and posts messages, runs code on the user-interface thread, and
// starts a test dialog there (the real one from its button, or a probe class that
// records what the dialog does).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OmnicheckDlg.h"
#include "support/debug_capture.h"
#include "temp_root.h"

namespace omnicheck_testing {

inline constexpr auto kLimit = std::chrono::seconds(30);

struct Report {
  WPARAM test;
  LPARAM report;
  bool operator==(const Report& o) const { return test == o.test && report == o.report; }
};
void PrintTo(const Report& r, std::ostream* out);

class TestMainDlg : public COmnicheckDlg {
 public:
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<int> marks{0};

  // Runs fn on the user-interface thread and waits for it; false once the dialog is gone.
  bool in_ui(const std::function<void()>& fn);
  std::vector<Report> reports();
  DWORD test_result(int index) const { return m_testResult[index]; }
  using COmnicheckDlg::AddResultLine;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  std::mutex mutex_;
  std::vector<Report> reports_;
};

// A test dialog class with a hook after each message it handled, run on the
// user-interface thread.
template <class TDialog>
class Probe : public TDialog {
 public:
  std::atomic<HWND> hwnd{nullptr};
  std::function<void(Probe&, UINT, WPARAM, LPARAM)> after;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_INITDIALOG) hwnd = this->m_hWnd;
    LRESULT result = TDialog::WindowProc(message, wparam, lparam);
    if (message == WM_NCDESTROY) hwnd = nullptr;
    if (after && message != WM_NCDESTROY) after(*this, message, wparam, lparam);
    return result;
  }
};

class OmnicheckTest : public ::testing::Test {
 protected:
  OmnicheckTest();
  ~OmnicheckTest() override;

  // Runs the main dialog until the script has ended; then closes whatever test
  // dialog is still up and ends the main dialog with its exit button.
  void run(const std::function<void()>& script, const char* scale = "0.1");

  // --- for the script thread ---
  void in_ui(const std::function<void()>& fn);
  // Runs fn on the user-interface thread after the current message, without waiting
  // for it (a modal test dialog, a handler that blocks).
  void start(std::function<void()> fn);
  // Runs a probe of TDialog modally from the user-interface thread; returns it once
  // its window is up (null if it did not come up).
  template <class TProbe>
  TProbe* start_dialog(std::function<void(TProbe&)> setup = nullptr);
  // Waits until every message posted to this thread so far has been handled.
  void settle();
  // Posts a click (BM_CLICK) to a control of a window, as a tap on it does.
  void click(HWND window, int id);
  void click_main(int id) { click(main_->hwnd, id); }
  // Touch press and release at client pixels of a top-level window.
  void press(HWND window, POINT point);
  void release(HWND window, POINT point);
  void key(HWND window, UINT virtual_key);
  std::vector<std::wstring> lines();  // the result list
  bool wait_until(const std::function<bool()>& condition);
  bool window_gone(HWND window);
  HWND top_window();  // the top-most visible window of this process

  TestMainDlg& main() { return *main_; }

  testing_support::TempRoot root_;
  DebugCapture debug_;

 private:
  std::unique_ptr<TestMainDlg> main_;
};

template <class TProbe>
TProbe* OmnicheckTest::start_dialog(std::function<void(TProbe&)> setup) {
  auto probe = std::make_shared<std::atomic<TProbe*>>(nullptr);
  start([probe, setup] {
    TProbe dlg;
    if (setup) setup(dlg);
    *probe = &dlg;
    dlg.DoModal();
    *probe = nullptr;
  });
  TProbe* up = nullptr;
  wait_until([&] {
    up = probe->load();
    return up && up->hwnd.load();
  });
  // The probe lives on the user-interface thread's stack until its dialog ends.
  return up && up->hwnd.load() ? up : nullptr;
}

}  // namespace omnicheck_testing
