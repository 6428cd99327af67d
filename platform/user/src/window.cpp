// The window calls: classes, creation, destruction, geometry, visibility and state.
#include <QImage>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <fstream>
#include <map>

#include "controls.h"
#include "queue.h"
#include "user/hooks.h"
#include "user/view.h"
#include "user/window.h"
#include "winbase.h"
#include "window_table.h"

using namespace user;

// Class names are matched without regard to case because the map key is lowercased. The built-in
// classes are added first, so a caller cannot take one of their names. The name is kept as an
// owned string in entry.name, and the copied pointer to the caller's buffer is cleared. The atom
// is 0xC000 plus the class count; for example, the first user class after the four built-ins gives
// 0xC005.
ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(window_lock());
  register_builtin_classes();
  auto key = lower(wc->lpszClassName);
  auto& classes = table().classes;
  if (classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  ClassEntry entry;
  entry.name = wc->lpszClassName;
  entry.wc = *wc;
  entry.wc.lpszClassName = nullptr;
  classes[key] = entry;
  return static_cast<ATOM>(0xC000 + classes.size());
}

BOOL UnregisterClass(LPCWSTR name, HINSTANCE) {
  std::lock_guard lock(window_lock());
  // Returns TRUE only when a class was actually erased. The name is matched case-insensitively,
  // and a null name gives FALSE.
  return name && table().classes.erase(lower(name)) ? TRUE : FALSE;
}

// Builds and registers the window under the table lock. It then releases the lock before running
// the creation hook and WM_CREATE, so window code runs without holding the lock. It returns null
// with a last error if the class is unknown, or if WS_CHILD is given without a valid parent.
HWND CreateWindowEx(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu, HINSTANCE, LPVOID param) {
  HWND hwnd = nullptr;
  // Keeps the Window alive after the lock is dropped, since WM_CREATE can lead to DestroyWindow
  // erasing the table entry.
  std::shared_ptr<Window> ref;
  {
    std::lock_guard lock(window_lock());
    register_builtin_classes();
    if (!class_name) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto it = table().classes.find(lower(class_name));
    if (it == table().classes.end()) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return nullptr;
    }
    Window* parent_window = find_window(parent);
    if ((style & WS_CHILD) && !parent_window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    auto w = std::make_shared<Window>();
    uint32_t id = table().next_id++;
    // The handle is the table id itself, so it stays within 32 bits, which find_window requires.
    w->handle = reinterpret_cast<HWND>(uintptr_t{id});
    w->class_name = it->second.name;
    w->proc = it->second.wc.lpfnWndProc;
    w->style = style;
    w->ex_style = ex_style;
    w->text = window_name ? window_name : L"";
    w->enabled = !(style & WS_DISABLED);
    w->queue = current_queue();
    w->thread_id = GetCurrentThreadId();
    w->kind = kind_of(w->class_name, style);
    w->is_dialog = same_name(w->class_name, kDialogClassName);
    w->view_managed = on_qt_thread();
    if (style & WS_CHILD) {
      w->parent = parent;
      // For a child, the menu argument carries the control id that GetDlgItem later matches.
      w->control_id = static_cast<int>(reinterpret_cast<intptr_t>(menu));
      parent_window->children.push_back(w->handle);
      w->font = parent_window->font;
    } else {
      // The owner is always a top-level window: a child passed as parent is replaced by its
      // top-level ancestor.
      w->owner = parent_window ? top_level_of(*parent_window)->handle : nullptr;
      w->topmost = (ex_style & WS_EX_TOPMOST) != 0;
      bring_to_front(*w);
    }
    // Negative sizes are clamped to zero; for example, x=10 with width -5 gives left 10 and right
    // 10.
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    resize_surface(*w);
    table().windows[id] = w;
    hwnd = w->handle;
    ref = w;
  }
  // The hook fires once: it is cleared before the call, so a window created inside the hook does
  // not trigger it again.
  if (auto hook = tl_hook) {
    void* context = tl_hook_context;
    tl_hook = nullptr;
    hook(hwnd, context);
  }
  CREATESTRUCT cs{};
  cs.lpCreateParams = param;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.x = x, cs.y = y, cs.cx = width, cs.cy = height;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = window_name;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  // A WM_CREATE result of -1 aborts creation: the half-built window is destroyed and null is
  // returned.
  if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  {
    std::lock_guard lock(window_lock());
    // Top-level windows are published only after WM_CREATE has succeeded.
    if (!ref->is_child()) publish_window(*ref);
  }
  if (style & WS_VISIBLE) {
    // Visible from the start: shown without WM_SHOWWINDOW, as created, and active.
    std::lock_guard lock(window_lock());
    ref->visible = true;
    if (!ref->is_child()) make_active(*ref);
  }
  view::changed(hwnd);
  // Queues the first paint of the new window.
  InvalidateRect(hwnd, nullptr, TRUE);
  return hwnd;
}

// Destroys owned windows first, then the window and its child subtree. The steps are: mark the
// subtree as destroying, send WM_DESTROY parent-first, send WM_NCDESTROY child-first, then drop
// timers, queued messages and table entries. Only the creating thread may destroy a window.
BOOL DestroyWindow(HWND hwnd) {
  std::vector<HWND> subtree;
  std::vector<HWND> owned;
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(hwnd);
    if (!w || w->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->thread_id != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    for (auto* top : top_level_windows())
      if (top->owner == hwnd) owned.push_back(top->handle);
  }
  // Owned windows are destroyed outside the lock, one recursive call each, before the owner is
  // touched.
  for (HWND o : owned) DestroyWindow(o);
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(hwnd);
    // The window is looked up again because destroying the owned windows may already have
    // destroyed it.
    if (!w || w->destroying) return FALSE;
    collect_subtree(*w, subtree);
    // Every window in the subtree is marked first, so IsWindow and child_by_id ignore it while the
    // destroy messages run.
    for (HWND h : subtree) {
      Window* x = find_window(h);
      x->destroying = true;
      x->queue->abandon_sends_to(h);
    }
    w->visible = false;
    if (!w->is_child()) unpublish_window(hwnd);
  }
  view::changed(hwnd);
  // The subtree is in preorder, so WM_DESTROY reaches parents before children, and the reversed
  // loop gives WM_NCDESTROY to children first.
  for (HWND h : subtree) call_window_proc(h, WM_DESTROY, 0, 0);
  for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) call_window_proc(*it, WM_NCDESTROY, 0, 0);
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(hwnd);
    if (w && w->is_child())
      if (Window* p = find_window(w->parent)) std::erase(p->children, hwnd);
    for (HWND h : subtree) {
      if (Window* x = find_window(h)) {
        x->queue->kill_timers_of(h);
        x->queue->remove_messages_of(h);
      }
      table().windows.erase(local_id(h));
    }
  }
  view::destroyed(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  // A foreign handle counts as a window while its process exists. Signal 0 only probes the
  // process, and EPERM means it exists but cannot be signalled.
  if (is_foreign(hwnd)) return kill(foreign_pid(hwnd), 0) == 0 || errno == EPERM;
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  return w && !w->destroying;
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard lock(window_lock());
  // Walks up to the top-level window: the result is TRUE only if every window on the way is
  // visible. A child whose parent is gone gives FALSE.
  for (Window* w = find_window(hwnd); w; w = w->is_child() ? find_window(w->parent) : nullptr) {
    if (!w->visible) return FALSE;
    if (!w->is_child()) return TRUE;
  }
  return FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  return w && w->enabled;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
  // Foreign windows get the request forwarded, and FALSE is always returned.
  if (is_foreign(hwnd)) {
    route_foreign(hwnd, WM_SHOWWINDOW, cmd != SW_HIDE, 0, false, nullptr);
    return FALSE;
  }
  bool show = cmd != SW_HIDE;
  bool was = false;
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(hwnd);
    if (!w) return FALSE;
    was = w->visible;
    // Returns early when nothing changes, except that showing a top-level window again still
    // reactivates and republishes it.
    if (was == show && !(show && !w->is_child())) return was;
  }
  // WM_SHOWWINDOW is sent only on an actual change, and before the flag is updated.
  if (was != show) SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(hwnd);
    // The window may have been destroyed while WM_SHOWWINDOW was handled.
    if (!w) return was;
    w->visible = show;
    if (show && !w->is_child() && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE) make_active(*w);
    if (!w->is_child()) publish_window(*w);
  }
  view::shown(hwnd);
  if (show && !was) InvalidateRect(hwnd, nullptr, TRUE);
  // Returns the previous visibility, not success.
  return was;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool was_disabled = false;
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(hwnd);
    if (!w) return FALSE;
    was_disabled = !w->enabled;
    // Returns the previous disabled state, and sends WM_ENABLE only on a change. For example,
    // disabling an enabled window sets the flag, sends the message and returns FALSE.
    if (was_disabled == !enable) return was_disabled;
    w->enabled = enable != FALSE;
  }
  SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  view::changed(hwnd);
  return was_disabled;
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  bool resized = false;
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    RECT r = w->rect;
    // A move keeps the size; for example, rect {10,10,110,60} moved to (20,30) becomes
    // {20,30,120,80}, and no resize occurs.
    if (!(flags & SWP_NOMOVE)) {
      int width = r.right - r.left, height = r.bottom - r.top;
      r = RECT{x, y, x + width, y + height};
    }
    if (!(flags & SWP_NOSIZE)) {
      r.right = r.left + std::max(0, cx);
      r.bottom = r.top + std::max(0, cy);
    }
    resized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
              (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    w->rect = r;
    // Z order changes apply only to top-level windows. An insert-after value that is a specific
    // window handle leaves the z order unchanged.
    if (!w->is_child() && !(flags & SWP_NOZORDER)) {
      if (after == HWND_TOPMOST) w->topmost = true;
      if (after == HWND_NOTOPMOST) w->topmost = false;
      if (after == HWND_TOPMOST || after == HWND_TOP || after == HWND_NOTOPMOST) bring_to_front(*w);
    }
    if (resized) resize_surface(*w);
  }
  // WM_SIZE carries no size in wparam or lparam.
  if (resized) SendMessage(hwnd, WM_SIZE, 0, 0);
  // Show and hide run after the geometry change; if both flags are given, the window ends hidden.
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  view::changed(hwnd);
  if (resized && !(flags & SWP_NOREDRAW)) InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // The z order is never changed, and repaint=FALSE suppresses the invalidation after a resize.
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL SetWindowText(HWND hwnd, LPCWSTR text) {
  // Text changes go through WM_SETTEXT so the window procedure sees them; a null text becomes an
  // empty string.
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, LPWSTR buffer, int max_count) {
  if (!buffer || max_count <= 0) return 0;
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  if (!w) {
    buffer[0] = 0;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Truncates to leave room for the terminator; for example, "Hello" with max_count 4 copies "Hel"
  // and returns 3.
  int n = std::min<int>(static_cast<int>(w->text.size()), max_count - 1);
  std::copy_n(w->text.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

int GetWindowTextLength(HWND hwnd) {
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  return w ? static_cast<int>(w->text.size()) : 0;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->client_width(), std::max(0, w->client_height())};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  if (!w || !rect) return FALSE;
  RECT r = w->rect;
  // Converts the child-relative rect to screen coordinates by adding each ancestor's origin plus
  // its caption height. For example, a child at (5,5) inside a top-level window at (100,200) with
  // caption 20 gets left 105 and top 225.
  for (Window* p = w->is_child() ? find_window(w->parent) : nullptr; p;
       p = p->is_child() ? find_window(p->parent) : nullptr) {
    OffsetRect(&r, p->rect.left, p->rect.top + p->caption_height());
  }
  *rect = r;
  return TRUE;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  if (!w) return nullptr;
  // A child reports its parent, and a top-level window reports its owner.
  return w->is_child() ? w->parent : w->owner;
}

HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard lock(window_lock());
  Window* w = find_window(dialog);
  Window* c = w ? child_by_id(*w, id) : nullptr;
  return c ? c->handle : nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  return w ? w->control_id : 0;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND item = GetDlgItem(dialog, id);
  // A missing item and a message result of 0 look the same to the caller.
  return item ? SendMessage(item, message, wparam, lparam) : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowText(item, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, LPWSTR buffer, int max_count) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    if (buffer && max_count > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowText(item, buffer, max_count));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  // TRUE means only that the item exists; the message result is ignored.
  SendMessage(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(SendMessage(item, BM_GETCHECK, 0, 0)) : 0;
}

HWND FindWindow(LPCWSTR class_name, LPCWSTR title) {
  {
    std::lock_guard lock(window_lock());
    // top_level_windows is ordered topmost first, then front to back, so the first match is the
    // front-most one. A null filter matches anything.
    for (Window* w : top_level_windows()) {
      if (class_name && !same_name(w->class_name, class_name)) continue;
      if (title && w->text != title) continue;
      return w->handle;
    }
  }
  // Windows of other processes are searched only when a class name is given.
  return class_name ? find_foreign_window(class_name, title) : nullptr;
}

int GetClassName(HWND hwnd, LPWSTR buffer, int max_count) {
  if (!buffer || max_count <= 0) return 0;
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  if (!w) return 0;
  // Copies the name as registered, with its original case.
  int n = std::min<int>(static_cast<int>(w->class_name.size()), max_count - 1);
  std::copy_n(w->class_name.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  if (!w) return 0;
  switch (index) {
    // Values pass through LONG, so a style with the high bit set comes back negative.
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->ex_style);
    case GWL_ID: return w->control_id;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA: return w->user_data;
    // Dialog slots read as 0 for windows that are not dialogs.
    case DWLP_MSGRESULT: return w->is_dialog ? w->dialog_result : 0;
    case DWLP_USER: return w->is_dialog ? w->dialog_user : 0;
    default: return 0;
  }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  LONG_PTR old = 0;
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(hwnd);
    if (!w) return 0;
    switch (index) {
      case GWL_STYLE: old = static_cast<LONG>(w->style); w->style = static_cast<DWORD>(value); break;
      case GWL_EXSTYLE: old = static_cast<LONG>(w->ex_style); w->ex_style = static_cast<DWORD>(value); break;
      case GWL_ID: old = w->control_id; w->control_id = static_cast<int>(value); break;
      case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
      case GWLP_USERDATA: old = w->user_data; w->user_data = value; break;
      case DWLP_MSGRESULT: old = w->dialog_result; w->dialog_result = value; break;
      case DWLP_USER: old = w->dialog_user; w->dialog_user = value; break;
      // An unknown index returns 0 and changes nothing.
      default: return 0;
    }
  }
  // Only a style change is pushed to the view.
  if (index == GWL_STYLE) view::changed(hwnd);
  return old;
}

LONG GetWindowLong(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtr(hwnd, index)); }
LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtr(hwnd, index, value));
}

namespace {
// Per-thread active and focus handles are stored without ownership, so they may go stale. The
// getters check them with IsWindow.
thread_local HWND tl_active = nullptr;
thread_local HWND tl_focus = nullptr;
}  // namespace

HWND SetActiveWindow(HWND hwnd) {
  HWND old = tl_active;
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(hwnd);
    // An invalid handle leaves the active window unchanged.
    if (!w) return old;
    tl_active = hwnd;
    // A child becomes the thread's active handle, but it is not raised or activated.
    if (w->is_child()) return old;
    make_active(*w);
  }
  view::changed(hwnd);  // its widget takes the keyboard
  return old;
}
HWND GetActiveWindow() { return IsWindow(tl_active) ? tl_active : nullptr; }
// Succeeds if there was a previous active window or if hwnd is a valid window.
BOOL SetForegroundWindow(HWND hwnd) { return SetActiveWindow(hwnd) != nullptr || IsWindow(hwnd); }
HWND GetForegroundWindow() {
  std::lock_guard lock(window_lock());
  // Returns the front-most visible top-level window of any thread.
  for (Window* w : top_level_windows())
    if (w->visible) return w->handle;
  return nullptr;
}
// The handle is not validated here; GetFocus filters out dead handles.
HWND SetFocus(HWND hwnd) {
  HWND old = tl_focus;
  tl_focus = hwnd;
  return old;
}
HWND GetFocus() { return IsWindow(tl_focus) ? tl_focus : nullptr; }

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD pid) {
  if (is_foreign(hwnd)) {
    if (pid) *pid = static_cast<DWORD>(foreign_pid(hwnd));
    // For a foreign window the process id is filled in, but the thread id is reported as 0.
    return 0;
  }
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  if (!w) return 0;
  if (pid) *pid = GetCurrentProcessId();
  return w->thread_id;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return kScreenWidth;
    case SM_CYSCREEN: return kScreenHeight;
    // Only screen width and height are supported; every other metric is 0.
    default: return 0;
  }
}

HICON LoadIcon(HINSTANCE, LPCWSTR name) {
  // Icons are not drawn; a stable non-null handle per resource id.
  return reinterpret_cast<HICON>(reinterpret_cast<uintptr_t>(name) | 0x7100000000ull);
}

HINSTANCE GetModuleHandle(LPCWSTR) { return reinterpret_cast<HINSTANCE>(0x400000); }
BOOL MessageBeep(UINT) { return TRUE; }
