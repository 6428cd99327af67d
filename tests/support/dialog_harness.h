// One dialog of a program driven in process.
//
// A test fixture holds a DialogHarness and the dialog as Harnessed<Probe>, where
// Probe is the program's probe subclass (the dialog with the members the tests
// reach made public by using-declarations). Then either
//   run(dialog, script): the dialog runs modally on the calling thread (its
//     user-interface thread) and `script` on a thread of its own once the dialog
//     is up; when the script returns the harness closes the dialog (close_with).
//     A dialog another harness has open meanwhile stays the main window and owns
//     it (a test dialog under its program's main dialog).
//   open(dialog, id) / close(): the dialog is modeless on the calling thread,
//     which then handles its messages while it waits (wait, pump).
// From any thread: in_ui runs code on the user-interface thread; watch records
// every text a control is given; handled and ticks count the messages and timer
// ticks the dialog has handled; quiet_for waits on a timer of the dialog's own
// clock; post, click, key and tap play the operator (a registered message is
// posted and counted like any other); later
// runs code on the user-interface thread after what is queued, settle waits
// until that is handled. run_nested starts a test dialog (a Nested<D>) modally
// from the dialog, as its button does; run ends whichever is still up. Pair it
// with ScmService ("SCM1:"), DebugCapture, PtyPair (a serial line) and TempRoot;
// eventually (eventually.h) waits on any condition.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "afxwin.h"
#include "eventually.h"

namespace testing_support {

class DialogHarness {
 public:
  static constexpr std::chrono::milliseconds kLimit = std::chrono::seconds(30);

  // One text a watched control was given, with the watch's mark at that time.
  struct TextChange {
    std::wstring text;
    size_t mark = 0;
  };

  DialogHarness();
  ~DialogHarness();
  DialogHarness(const DialogHarness&) = delete;
  DialogHarness& operator=(const DialogHarness&) = delete;

  // --- before the dialog is up ---
  // Records every text control `id` is given from the dialog's start, each with
  // mark() (when given) as it was set.
  void watch(int id, std::function<size_t()> mark = {});
  // The command the harness closes the dialog with after a script (IDCANCEL).
  void close_with(int id) { close_id_ = id; }
  // TERMINAL_TIME_SCALE for the dialog's clock until the harness ends.
  void time_scale(const char* scale);

  // Runs the dialog modally, the script on its own thread; DoModal's result.
  INT_PTR run(CDialog& dialog, const std::function<void()>& script, const char* scale = nullptr);
  // Creates the dialog modeless from its template; false when it could not.
  bool open(CDialog& dialog, UINT template_id);
  void close();

  // --- while it runs ---
  HWND hwnd() const { return hwnd_; }
  // Runs fn on the user-interface thread and waits for it; false once the dialog is gone.
  bool in_ui(const std::function<void()>& fn);
  // Waits until done() holds, handling messages when called on the user-interface thread.
  bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit = kLimit);
  // How many of these messages (or ticks of this timer) the dialog has handled.
  int handled(UINT message) const;
  int ticks(UINT_PTR timer) const;
  DWORD last_tick(UINT_PTR timer) const;  // GetTickCount as it was handled
  DWORD started() const { return started_; }  // GetTickCount as the dialog initialised
  bool wait_handled(UINT message, int count) { return wait([&] { return handled(message) >= count; }); }
  // Nothing but the dialog's own work for `ms` of its clock (a timer of the harness).
  bool quiet_for(DWORD ms);

  // The lines of list box `id` of the dialog, read now.
  std::vector<std::wstring> list_lines(int id) const;
  // Waits until a dialog other than this one, holding control `id`, is in front
  // (one the dialog runs modally); that dialog, or null at the limit.
  HWND wait_front_dialog(int id);

  std::vector<TextChange> changes(int id) const;
  std::vector<std::wstring> texts(int id) const;
  std::wstring text(int id) const;  // the last one given, "" before any
  bool wait_text(int id, const std::wstring& text) { return wait([&] { return this->text(id) == text; }); }

  void post(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  // BN_CLICKED from the control: handled at once on the user-interface thread,
  // posted from any other; false when the dialog or the control is missing.
  bool click(int id);
  void key(UINT virtual_key);  // WM_KEYDOWN and WM_KEYUP, posted to the dialog
  void tap(int x, int y);  // WM_LBUTTONDOWN and WM_LBUTTONUP at a client point, posted

  // Runs fn on the user-interface thread after the messages posted so far,
  // without waiting for it (a modal dialog, a handler that blocks).
  void later(std::function<void()> fn);
  // Waits until every message posted to the dialog so far has been handled.
  bool settle();
  // Runs a Nested<D> modally from the user-interface thread; it once its window
  // has come up (it may have ended since: a dialog that its first messages end),
  // null when it did not come up. The object lives until the run ends.
  template <class D>
  D* run_nested(std::function<void(D&)> setup = nullptr);

  // Any window of the process, from any thread: BM_CLICK posted to control `id`
  // (as a tap on it does); touch press and release at client pixels and a key,
  // once the window takes input; whether it is gone within the limit.
  static bool click(HWND window, int id);
  static bool press(HWND window, POINT point);
  static bool release(HWND window, POINT point);
  static bool key(HWND window, UINT virtual_key);
  static bool window_gone(HWND window);

  // --- called by Harnessed ---
  void initializing(CDialog& dialog);
  void initialized();
  bool before(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
  void after(UINT message, WPARAM wparam);

 private:
  struct Watch {
    std::function<size_t()> mark;
    std::vector<TextChange> changes;
    WNDPROC super = nullptr;
  };
  static LRESULT CALLBACK watched_proc(HWND, UINT, WPARAM, LPARAM);

  CDialog* dialog_ = nullptr;
  std::atomic<HWND> hwnd_{nullptr};
  std::thread::id ui_thread_;
  DWORD started_ = 0;
  int close_id_ = IDCANCEL;
  UINT run_message_;
  UINT start_message_;
  std::function<void()> start_;
  std::atomic<bool> quiet_{false};
  UINT later_message_;
  UINT mark_message_;
  std::atomic<int> marks_posted_{0};
  std::atomic<int> marks_handled_{0};
  std::mutex nested_mutex_;
  // The window of each run_nested while up; each holds its dialog object.
  std::vector<std::function<HWND()>> nested_;
  void end_nested();

  mutable std::mutex mutex_;
  std::map<int, Watch> watches_;
  std::map<UINT, int> handled_;
  std::map<UINT_PTR, std::pair<int, DWORD>> ticks_;

  bool scaled_ = false;
  bool had_scale_ = false;
  std::string saved_scale_;
};

// A test dialog class D run by run_nested: its window from WM_INITDIALOG on (set
// up and shown) until it is destroyed, and a hook after each message it handled,
// on the user-interface thread.
template <class D>
class Nested : public D {
 public:
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<bool> came_up{false};  // stays set once the dialog has ended
  std::function<void(Nested&, UINT, WPARAM, LPARAM)> after;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    LRESULT result = D::WindowProc(message, wparam, lparam);
    if (message == WM_INITDIALOG) {
      hwnd = this->m_hWnd;
      came_up = true;
    }
    if (message == WM_NCDESTROY) hwnd = nullptr;
    if (after && message != WM_NCDESTROY) after(*this, message, wparam, lparam);
    return result;
  }
};

template <class D>
D* DialogHarness::run_nested(std::function<void(D&)> setup) {
  // Made and destroyed on the user-interface thread, kept until the run ends, so
  // that a dialog that ended at once still answers the test.
  struct Held {
    std::atomic<D*> dialog{nullptr};
    std::unique_ptr<D> owner;
  };
  auto held = std::make_shared<Held>();
  {
    std::lock_guard lock(nested_mutex_);
    nested_.push_back([held]() -> HWND {
      D* dlg = held->dialog.load();
      return dlg ? dlg->hwnd.load() : nullptr;
    });
  }
  later([held, setup] {
    held->owner = std::make_unique<D>();
    if (setup) setup(*held->owner);
    held->dialog = held->owner.get();
    held->owner->DoModal();
  });
  eventually([&] {
    D* dlg = held->dialog.load();
    return dlg && dlg->came_up.load();
  });
  D* dlg = held->dialog.load();
  return dlg && dlg->came_up.load() ? dlg : nullptr;
}

// The dialog class D with the harness's reach into its messages.
template <class D>
class Harnessed : public D {
 public:
  explicit Harnessed(DialogHarness& harness) : harness_(harness) {}

 protected:
  BOOL OnInitDialog() override {
    harness_.initializing(*this);
    BOOL result = D::OnInitDialog();
    harness_.initialized();
    return result;
  }
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    LRESULT result = 0;
    if (harness_.before(message, wparam, lparam, result)) return result;
    result = D::WindowProc(message, wparam, lparam);
    harness_.after(message, wparam);
    return result;
  }

 private:
  DialogHarness& harness_;
};

}  // namespace testing_support
