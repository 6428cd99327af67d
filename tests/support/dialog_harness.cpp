/*
 * Drives an MFC dialog from a test: Harnessed calls initializing, initialized, before and after
 * around the dialog's own handling, and before answers the harness's registered messages. Other
 * threads reach the user-interface thread by SendMessage of run_message_ (blocking) or by posting
 * later_message_ and mark_message_. initialized posts start_message_, so a script thread starts
 * only once the dialog is up. Watched controls are subclassed to record each WM_SETTEXT, and the
 * watches and counters share mutex_.
 */
#include "dialog_harness.h"

#include <cstdlib>
#include <cwchar>

#include "kernel/clock.h"
#include "pty_pair.h"
#include "pump.h"
#include "user/input.h"

namespace testing_support {

namespace {

// Timer id used only by quiet_for; before swallows its ticks, so they never reach the dialog or
// the counters.
constexpr UINT_PTR kQuietTimer = 0x7E57;

// The harness of each watched control, so that dialogs may nest.
std::mutex g_watched_mutex;
// Lets the static watched_proc find the harness of a control from its handle alone.
std::map<HWND, DialogHarness*> g_watched;

}  // namespace

DialogHarness::DialogHarness()
    : run_message_(RegisterWindowMessage(L"testing_support.run")),
      start_message_(RegisterWindowMessage(L"testing_support.start")),
      later_message_(RegisterWindowMessage(L"testing_support.later")),
      mark_message_(RegisterWindowMessage(L"testing_support.mark")) {}

// With its entries gone, a control still subclassed falls back to DefWindowProc; the scale
// variable goes back to what it was before the first time_scale call.
DialogHarness::~DialogHarness() {
  {
    std::lock_guard lock(g_watched_mutex);
    std::erase_if(g_watched, [this](const auto& entry) { return entry.second == this; });
  }
  if (scaled_) {
    if (had_scale_)
      setenv("TERMINAL_TIME_SCALE", saved_scale_.c_str(), 1);
    else
      unsetenv("TERMINAL_TIME_SCALE");
    kernel::clock::reset_scale();
  }
}

void DialogHarness::watch(int id, std::function<size_t()> mark) {
  std::lock_guard lock(mutex_);
  watches_[id].mark = std::move(mark);
}

// Only the first call saves the earlier value, so the destructor restores the original one.
void DialogHarness::time_scale(const char* scale) {
  if (!scaled_) {
    if (const char* old = std::getenv("TERMINAL_TIME_SCALE")) saved_scale_ = old, had_scale_ = true;
    scaled_ = true;
  }
  setenv("TERMINAL_TIME_SCALE", scale, 1);
  kernel::clock::reset_scale();
}

// start_ captures locals by reference; it runs only from before while DoModal is still running
// here. The script thread then ends nested dialogs and posts close_id_, since it is not the UI
// thread.
INT_PTR DialogHarness::run(CDialog& dialog, const std::function<void()>& script, const char* scale) {
  if (scale) time_scale(scale);
  std::thread player;
  start_ = [&] {
    player = std::thread([&] {
      script();
      end_nested();
      if (hwnd_) click(close_id_);
    });
  };
  // A dialog opened by another harness stays the main window and owns this one.
  CWinApp* app = AfxGetApp();
  CWnd* main = app ? app->m_pMainWnd : nullptr;
  if (app && !main) app->m_pMainWnd = &dialog;
  INT_PTR result = dialog.DoModal();
  if (app) app->m_pMainWnd = main;
  // If the dialog ended before start_message_ was handled, no thread was started and nothing is
  // joined.
  if (player.joinable()) player.join();
  start_ = nullptr;
  return result;
}

bool DialogHarness::open(CDialog& dialog, UINT template_id) {
  if (!dialog.Create(template_id)) return false;
  if (CWinApp* app = AfxGetApp()) app->m_pMainWnd = &dialog;
  return true;
}

// DestroyWindow passes WM_DESTROY through before, which clears hwnd_; the main window is cleared
// only if it is still this dialog.
void DialogHarness::close() {
  if (!dialog_) return;
  if (dialog_->m_hWnd) dialog_->DestroyWindow();
  if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == dialog_) app->m_pMainWnd = nullptr;
  dialog_ = nullptr;
}

bool DialogHarness::in_ui(const std::function<void()>& fn) {
  HWND h = hwnd_;
  if (!h) return false;
  // SendMessage returns only after fn has run, so fn may use locals by reference; only before
  // gives result 1.
  return ::SendMessage(h, run_message_, 0, reinterpret_cast<LPARAM>(&fn)) == 1;
}

bool DialogHarness::wait(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // On the UI thread, messages are handled while waiting, since done() may depend on them.
  if (std::this_thread::get_id() == ui_thread_) return pump_until(done, limit);
  return eventually(done, limit);
}

int DialogHarness::handled(UINT message) const {
  std::lock_guard lock(mutex_);
  auto it = handled_.find(message);
  return it == handled_.end() ? 0 : it->second;
}

int DialogHarness::ticks(UINT_PTR timer) const {
  std::lock_guard lock(mutex_);
  auto it = ticks_.find(timer);
  return it == ticks_.end() ? 0 : it->second.first;
}

DWORD DialogHarness::last_tick(UINT_PTR timer) const {
  std::lock_guard lock(mutex_);
  auto it = ticks_.find(timer);
  return it == ticks_.end() ? 0 : it->second.second;
}

// The timer fires once, because before kills it on its first tick and sets quiet_, ending the
// wait.
bool DialogHarness::quiet_for(DWORD ms) {
  quiet_ = false;
  if (!in_ui([&] { ::SetTimer(hwnd_, kQuietTimer, ms, nullptr); })) return false;
  return wait([&] { return quiet_.load(); });
}

std::vector<DialogHarness::TextChange> DialogHarness::changes(int id) const {
  std::lock_guard lock(mutex_);
  auto it = watches_.find(id);
  return it == watches_.end() ? std::vector<TextChange>{} : it->second.changes;
}

std::vector<std::wstring> DialogHarness::texts(int id) const {
  std::vector<std::wstring> out;
  for (const TextChange& c : changes(id)) out.push_back(c.text);
  return out;
}

std::wstring DialogHarness::text(int id) const {
  std::lock_guard lock(mutex_);
  auto it = watches_.find(id);
  if (it == watches_.end() || it->second.changes.empty()) return std::wstring();
  return it->second.changes.back().text;
}

std::vector<std::wstring> DialogHarness::list_lines(int id) const {
  std::vector<std::wstring> out;
  HWND list = hwnd_ ? ::GetDlgItem(hwnd_, id) : nullptr;
  if (!list) return out;
  const LRESULT count = ::SendMessage(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // LB_GETTEXTLEN excludes the terminator, so one more character is allocated and the line is
    // cut at the first null.
    std::wstring line(static_cast<size_t>(::SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)) + 1, L'\0');
    ::SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
    line.resize(wcslen(line.c_str()));
    out.push_back(line);
  }
  return out;
}

// Checked again because the wait can end at the limit with front holding a window that does not
// qualify.
HWND DialogHarness::wait_front_dialog(int id) {
  HWND front = nullptr;
  wait([&] {
    front = ::GetForegroundWindow();
    return front && front != hwnd_ && ::GetDlgItem(front, id);
  });
  return front && front != hwnd_ && ::GetDlgItem(front, id) ? front : nullptr;
}

void DialogHarness::post(UINT message, WPARAM wparam, LPARAM lparam) {
  if (HWND h = hwnd_) ::PostMessage(h, message, wparam, lparam);
}

bool DialogHarness::click(int id) {
  HWND h = hwnd_;
  HWND control = h ? ::GetDlgItem(h, id) : nullptr;
  if (!control) return false;
  const WPARAM command = MAKEWPARAM(id, BN_CLICKED);
  if (std::this_thread::get_id() == ui_thread_)
    ::SendMessage(h, WM_COMMAND, command, reinterpret_cast<LPARAM>(control));
  else
    ::PostMessage(h, WM_COMMAND, command, reinterpret_cast<LPARAM>(control));
  return true;
}

void DialogHarness::key(UINT virtual_key) {
  post(WM_KEYDOWN, virtual_key, 1);
  post(WM_KEYUP, virtual_key, 1);
}

void DialogHarness::tap(int x, int y) {
  post(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  post(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void DialogHarness::later(std::function<void()> fn) {
  // Once posted, the message owns the function and before deletes it after running; if posting
  // fails, unique_ptr deletes it here.
  auto heap = std::make_unique<std::function<void()>>(std::move(fn));
  HWND h = hwnd_;
  if (h && ::PostMessage(h, later_message_, 0, reinterpret_cast<LPARAM>(heap.get()))) heap.release();
}

bool DialogHarness::settle() {
  HWND h = hwnd_;
  // before stores the number of each mark it handles, so the wait ends once this mark or a later
  // one has been handled.
  const int mark = ++marks_posted_;
  if (!h || !::PostMessage(h, mark_message_, static_cast<WPARAM>(mark), 0)) return false;
  return wait([&] { return marks_handled_.load() >= mark; });
}

// Whatever dialog run_nested started and is still up ends now.
void DialogHarness::end_nested() {
  std::vector<std::function<HWND()>> nested;
  {
    std::lock_guard lock(nested_mutex_);
    nested.swap(nested_);
  }
  if (nested.empty()) return;
  in_ui([&] {
    for (auto& window : nested)
      if (HWND w = window()) ::EndDialog(w, IDCANCEL);
  });
  // Dialog objects are let go on their thread; one still in DoModal goes when it returns.
  in_ui([&] { nested.clear(); });
}

bool DialogHarness::click(HWND window, int id) {
  HWND control = window ? ::GetDlgItem(window, id) : nullptr;
  return control && ::PostMessage(control, BM_CLICK, 0, 0);
}

// A dialog's handle is known from WM_INITDIALOG on; input waits until it is shown.
bool DialogHarness::press(HWND window, POINT point) {
  return eventually([&] { return user::input::accepts_input(window); }, kLimit) && user::input::press(window, point);
}

bool DialogHarness::release(HWND window, POINT point) { return user::input::release(window, point); }

bool DialogHarness::key(HWND window, UINT virtual_key) {
  return eventually([&] { return user::input::accepts_input(window); }, kLimit) &&
         user::input::key(window, virtual_key);
}

bool DialogHarness::window_gone(HWND window) {
  return eventually([&] { return !::IsWindow(window); }, kLimit);
}

// Runs before the dialog's own OnInitDialog, so watched controls are subclassed before their first
// texts; counts and old changes are cleared, and hwnd_ is set last.
void DialogHarness::initializing(CDialog& dialog) {
  dialog_ = &dialog;
  ui_thread_ = std::this_thread::get_id();
  started_ = GetTickCount();
  {
    std::lock_guard lock(mutex_);
    handled_.clear();
    ticks_.clear();
    for (auto& [id, w] : watches_) w.changes.clear();
  }
  // Every text a watched control is given, from the first one on.
  for (auto& [id, w] : watches_) {
    HWND control = ::GetDlgItem(dialog.m_hWnd, id);
    if (!control) continue;
    {
      std::lock_guard lock(g_watched_mutex);
      g_watched[control] = this;
    }
    w.super = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtr(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DialogHarness::watched_proc)));
  }
  hwnd_ = dialog.m_hWnd;
}

// Posted so start_ runs after OnInitDialog returns, once the dialog's message loop is running.
void DialogHarness::initialized() { ::PostMessage(hwnd_, start_message_, 0, 0); }

LRESULT CALLBACK DialogHarness::watched_proc(HWND h, UINT message, WPARAM w, LPARAM l) {
  DialogHarness* self = nullptr;
  {
    std::lock_guard lock(g_watched_mutex);
    auto it = g_watched.find(h);
    if (it != g_watched.end()) self = it->second;
  }
  if (!self) return ::DefWindowProc(h, message, w, l);
  WNDPROC super = nullptr;
  {
    std::lock_guard lock(self->mutex_);
    Watch& watch = self->watches_[::GetDlgCtrlID(h)];
    super = watch.super;
    if (message == WM_SETTEXT && l)
      watch.changes.push_back({reinterpret_cast<LPCWSTR>(l), watch.mark ? watch.mark() : 0});
  }
  LRESULT result = ::CallWindowProc(super, h, message, w, l);
  // Removed only after the previous procedure has handled WM_NCDESTROY, the control's last
  // message.
  if (message == WM_NCDESTROY) {
    std::lock_guard lock(g_watched_mutex);
    g_watched.erase(h);
  }
  return result;
}

// Returning true skips the dialog's handling and after, so the harness's own messages are never
// counted in handled_.
bool DialogHarness::before(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (message == run_message_) {
    (*reinterpret_cast<const std::function<void()>*>(lparam))();
    result = 1;
    return true;
  }
  if (message == later_message_) {
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lparam));
    (*fn)();
    result = 0;
    return true;
  }
  if (message == mark_message_) {
    marks_handled_ = static_cast<int>(wparam);
    result = 0;
    return true;
  }
  if (message == start_message_) {
    if (start_) start_();
    result = 0;
    return true;
  }
  if (message == WM_TIMER && wparam == kQuietTimer) {
    ::KillTimer(hwnd_, kQuietTimer);
    quiet_ = true;
    result = 0;
    return true;
  }
  // WM_DESTROY still reaches the dialog; with hwnd_ cleared, in_ui, post, later and settle do
  // nothing.
  if (message == WM_DESTROY) hwnd_ = nullptr;
  return false;
}

void DialogHarness::after(UINT message, WPARAM wparam) {
  // The tick time is read before locking; ticks_ is keyed by the timer id in wparam.
  DWORD now = message == WM_TIMER ? GetTickCount() : 0;
  std::lock_guard lock(mutex_);
  ++handled_[message];
  if (message == WM_TIMER) {
    auto& [count, last] = ticks_[wparam];
    ++count;
    last = now;
  }
}

}  // namespace testing_support
