/*
 * Drives the Omnicheck main dialog in process. run() makes it the application's main window and
 * runs it modally on the test thread, while a player thread waits for its window, runs the script,
 * then ends every other dialog and clicks exit. The script reaches the user-interface thread
 * through private messages: WM_TEST_RUN runs a function and waits for it, WM_TEST_START runs a
 * posted heap function without waiting, and WM_TEST_MARK records a number that settle() waits for.
 * TestMainDlg's window procedure also records each WM_TEST_RESULT and keeps its handle in an
 * atomic, since the script thread reads it.
 */
#include "omnicheck_fixture.h"

#include <cstdlib>
#include <thread>

#include "kernel/clock.h"
#include "user/input.h"
#include "user/window.h"

namespace omnicheck_testing {

namespace {

constexpr UINT WM_TEST_RUN = WM_APP + 40;    // lParam: a std::function<void()> to run now
constexpr UINT WM_TEST_START = WM_APP + 41;  // lParam: a heap std::function<void()> to run and free
constexpr UINT WM_TEST_MARK = WM_APP + 42;   // wParam: the mark's number

}  // namespace

void PrintTo(const Report& r, std::ostream* out) {
  *out << "{test " << r.test << ", report 0x" << std::hex << r.report << std::dec << "}";
}

// --- TestMainDlg ---

LRESULT TestMainDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      // The handle is published only after the base class has initialised the dialog, so the
      // player thread never starts the script on a half-built dialog.
      LRESULT result = COmnicheckDlg::WindowProc(message, wparam, lparam);
      hwnd = m_hWnd;
      return result;
    }
    case WM_TEST_RUN:
      (*reinterpret_cast<const std::function<void()>*>(lparam))();
      // Returning 1 lets in_ui tell a handled run apart from SendMessage's 0 when the window is
      // gone.
      return 1;
    case WM_TEST_START: {
      // Takes ownership of the copy start() allocated; it is freed when the handler returns, which
      // for a modal dialog is only after that dialog ends.
      std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lparam));
      (*fn)();
      return 0;
    }
    case WM_TEST_MARK:
      // settle() posts marks with rising numbers, and posted messages are handled in order, so
      // storing the latest number means every earlier post was handled.
      marks = static_cast<int>(wparam);
      return 0;
    case WM_TEST_RESULT: {
      std::lock_guard lock(mutex_);
      reports_.push_back({wparam, lparam});
      // Only recorded here; break passes the report on to the base handler.
      break;
    }
    case WM_DESTROY:
      // Cleared so in_ui, start and settle stop reaching a destroyed window.
      hwnd = nullptr;
      break;
    default:
      break;
  }
  return COmnicheckDlg::WindowProc(message, wparam, lparam);
}

bool TestMainDlg::in_ui(const std::function<void()>& fn) {
  HWND h = hwnd;
  if (!h) return false;
  // SendMessage from the script thread blocks until the UI thread has run fn, so passing the
  // address of the caller's fn is enough.
  return ::SendMessage(h, WM_TEST_RUN, 0, reinterpret_cast<LPARAM>(&fn)) == 1;
}

std::vector<Report> TestMainDlg::reports() {
  std::lock_guard lock(mutex_);
  return reports_;
}

// --- OmnicheckTest ---

OmnicheckTest::OmnicheckTest() : main_(std::make_unique<TestMainDlg>()) {}

OmnicheckTest::~OmnicheckTest() {
  if (HasFailure()) {
    std::string text = "--- debug output ---\n" + debug_.text() + "\n---\n";
    std::fputs(text.c_str(), stderr);
  }
  // The dialog goes first, then the time scale is reset to its default for the next test.
  main_.reset();
  unsetenv("TERMINAL_TIME_SCALE");
  kernel::clock::reset_scale();
}

void OmnicheckTest::run(const std::function<void()>& script, const char* scale) {
  // Set before reset_scale so the clock rereads it; the default "0.1" is passed unless a test
  // gives another.
  setenv("TERMINAL_TIME_SCALE", scale, 1);
  kernel::clock::reset_scale();
  CWinApp* app = AfxGetApp();
  app->m_pMainWnd = main_.get();
  std::thread player([&] {
    bool up = wait_until([&] { return main_->hwnd.load() != nullptr; });
    if (up) {
      // An empty round trip returns only once the dialog is handling messages, so the script
      // starts against a running dialog.
      main_->in_ui([] {});
      script();
    }
    // Whatever test dialog is still up ends now, then the main dialog.
    main_->in_ui([&] {
      // The window list is walked under its lock; each dialog other than the main one ends with
      // IDCANCEL.
      std::lock_guard lock(user::window_lock());
      for (user::Window* w : user::top_level_windows())
        if (w->handle != main_->hwnd.load() && w->is_dialog) ::EndDialog(w->handle, IDCANCEL);
    });
    HWND h = main_->hwnd;
    if (h) click(h, IDC_BTN_EXIT);
  });
  // Blocks the test thread until the exit click ends the dialog; the player is joined only after
  // that.
  main_->DoModal();
  player.join();
  app->m_pMainWnd = nullptr;
}

void OmnicheckTest::in_ui(const std::function<void()>& fn) { EXPECT_TRUE(main_->in_ui(fn)); }

void OmnicheckTest::start(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  // Posting fails when the handle is null or gone; then no handler will free the function, so it
  // is freed here.
  if (!::PostMessage(main_->hwnd, WM_TEST_START, 0, reinterpret_cast<LPARAM>(heap))) {
    delete heap;
    ADD_FAILURE() << "the main dialog is gone";
  }
}

void OmnicheckTest::settle() {
  static std::atomic<int> next{0};
  // First call posts 1 and waits until marks reaches at least 1; the counter is shared by all
  // tests, so numbers keep rising.
  int mark = ++next;
  ::PostMessage(main_->hwnd, WM_TEST_MARK, static_cast<WPARAM>(mark), 0);
  EXPECT_TRUE(wait_until([&] { return main_->marks.load() >= mark; })) << "posted messages not handled";
}

void OmnicheckTest::click(HWND window, int id) {
  HWND control = ::GetDlgItem(window, id);
  // ASSERT leaves this function at once, so nothing is posted when the control is missing.
  ASSERT_NE(control, nullptr) << "no control " << id;
  ::PostMessage(control, BM_CLICK, 0, 0);
}

void OmnicheckTest::press(HWND window, POINT point) { EXPECT_TRUE(user::input::press(window, point)); }

void OmnicheckTest::release(HWND window, POINT point) { EXPECT_TRUE(user::input::release(window, point)); }

void OmnicheckTest::key(HWND window, UINT virtual_key) { EXPECT_TRUE(user::input::key(window, virtual_key)); }

std::vector<std::wstring> OmnicheckTest::lines() {
  std::lock_guard lock(user::window_lock());
  // An empty list is returned when the main dialog has no result-list window.
  user::Window* w = user::find_window(::GetDlgItem(main_->hwnd, IDC_LIST_RESULT));
  return w ? w->lines : std::vector<std::wstring>{};
}

bool OmnicheckTest::wait_until(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!condition()) {
    // One last check after the deadline, so a condition that came true during the final sleep
    // still counts.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool OmnicheckTest::window_gone(HWND window) {
  return wait_until([&] { return !::IsWindow(window); });
}

HWND OmnicheckTest::top_window() { return ::GetForegroundWindow(); }

}  // namespace omnicheck_testing
