// Default window procedure and the built-in controls: buttons, check boxes,
// group boxes, static text and list boxes.
#include <algorithm>
#include <cwchar>

#include "controls.h"
#include "user/view.h"
#include "user/window.h"
#include "winbase.h"

using namespace user;

namespace {

// Run f on the window's state under the lock; returns fallback for unknown windows.
template <class F>
LRESULT with_window(HWND hwnd, LRESULT fallback, F f) {
  // Looks the handle up and runs f under window_lock. Unknown handles yield the fallback without
  // calling f.
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  return w ? f(*w) : fallback;
}

// Copies at most max_count - 1 characters plus a terminator and returns the count without the
// terminator. For example, "Hello" with max_count 4 writes "Hel" and returns 3. A null buffer or a
// zero count returns 0 and writes nothing.
LRESULT copy_text(const std::wstring& text, WPARAM max_count, LPARAM buffer) {
  auto* out = reinterpret_cast<wchar_t*>(buffer);
  if (!out || max_count == 0) return 0;
  size_t n = std::min(text.size(), static_cast<size_t>(max_count) - 1);
  std::wmemcpy(out, text.data(), n);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

// State changes happen under the lock. The repaint and the parent's WM_COMMAND come after the lock
// is released, since the parent's procedure runs inside SendMessage. Disabled windows and group
// boxes change nothing and notify no one.
void click(HWND hwnd) {
  HWND parent = nullptr;
  int id = 0;
  bool notify = with_window(hwnd, 0, [&](Window& w) -> LRESULT {
    if (!w.enabled || w.kind == ControlKind::group_box) return 0;
    switch (w.style & BS_TYPEMASK) {
      // Auto check boxes toggle between checked and unchecked. Auto radio buttons only set
      // themselves checked and leave their siblings as they are.
      case BS_AUTOCHECKBOX: w.check = w.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED; break;
      case BS_AUTORADIOBUTTON: w.check = BST_CHECKED; break;
      default: break;
    }
    parent = w.parent;
    id = w.control_id;
    return 1;
  });
  if (!notify) return;
  view::changed(hwnd);
  if (parent) SendMessage(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
}

// The point is in client coordinates packed into lparam. PtInRect leaves out the right and bottom
// edges.
bool inside_client(HWND hwnd, LPARAM point) {
  RECT r{};
  GetClientRect(hwnd, &r);
  POINT p{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
  return PtInRect(&r, p);
}

}  // namespace

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETTEXT: {
      auto* text = reinterpret_cast<const wchar_t*>(lparam);
      LRESULT ok = with_window(hwnd, FALSE, [&](Window& w) -> LRESULT {
        // A null text pointer stores empty text rather than failing.
        w.text = text ? text : L"";
        return TRUE;
      });
      if (ok) {
        view::changed(hwnd);
        std::lock_guard lock(window_lock());
        // Looks the window up again under a fresh lock, because it may have been destroyed after
        // the first lookup. Only top-level windows go to the shared table.
        if (Window* w = find_window(hwnd); w && !w->is_child()) publish_window(*w);
      }
      return ok;
    }
    case WM_GETTEXT:
      return with_window(hwnd, 0, [&](Window& w) { return copy_text(w.text, wparam, lparam); });
    case WM_GETTEXTLENGTH:
      return with_window(hwnd, 0, [](Window& w) { return static_cast<LRESULT>(w.text.size()); });
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT r{};
      GetClientRect(hwnd, &r);
      HBRUSH brush = CreateSolidBrush(kDialogBackground);
      FillRect(reinterpret_cast<HDC>(wparam), &r, brush);
      DeleteObject(brush);
      return 1;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of wparam are masked off before comparing with SC_CLOSE.
      if ((wparam & 0xFFF0) == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_SETFONT:
      with_window(hwnd, 0, [&](Window& w) -> LRESULT {
        w.font = reinterpret_cast<HFONT>(wparam);
        return 0;
      });
      view::changed(hwnd);
      // A nonzero low word of lparam asks for a redraw.
      if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return with_window(hwnd, 0, [](Window& w) { return reinterpret_cast<LRESULT>(w.font); });
    case WM_SETICON:
      return with_window(hwnd, 0, [&](Window& w) {
        // ICON_BIG selects the big slot and any other wparam selects the small one. The previous
        // icon is returned.
        HICON& slot = wparam == ICON_BIG ? w.icon_big : w.icon_small;
        HICON old = slot;
        slot = reinterpret_cast<HICON>(lparam);
        return reinterpret_cast<LRESULT>(old);
      });
    default:
      return 0;
  }
}

namespace user {

LRESULT CALLBACK button_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case BM_GETCHECK:
      return with_window(hwnd, 0, [](Window& w) { return static_cast<LRESULT>(w.check); });
    case BM_SETCHECK:
      with_window(hwnd, 0, [&](Window& w) -> LRESULT {
        w.check = static_cast<int>(wparam);
        return 0;
      });
      view::changed(hwnd);
      return 0;
    case BM_GETSTATE:
      return with_window(hwnd, 0, [](Window& w) {
        // Reports the check value with 0x0004 set while the button is held down.
        return static_cast<LRESULT>(w.check | (w.pressed ? 0x0004 : 0));
      });
    case BM_SETSTATE:
      with_window(hwnd, 0, [&](Window& w) -> LRESULT {
        w.pressed = wparam != 0;
        return 0;
      });
      view::changed(hwnd);
      return 0;
    case BM_SETSTYLE:
      with_window(hwnd, 0, [&](Window& w) -> LRESULT {
        // Keeps the upper 16 style bits and replaces only the lower 16 with the button style from
        // wparam.
        w.style = (w.style & ~0xFFFFu) | (static_cast<DWORD>(wparam) & 0xFFFFu);
        return 0;
      });
      view::changed(hwnd);
      return 0;
    case BM_CLICK:
      click(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
      with_window(hwnd, 0, [](Window& w) -> LRESULT {
        // Only an enabled button becomes pressed, so a disabled one never clicks on release.
        w.pressed = w.enabled;
        return 0;
      });
      view::changed(hwnd);
      return 0;
    case WM_LBUTTONUP: {
      bool was = with_window(hwnd, 0, [](Window& w) -> LRESULT {
        bool p = w.pressed;
        w.pressed = false;
        return p;
      });
      view::changed(hwnd);
      // Clicks only if the press started on this button and the release is inside it, so dragging
      // off before release cancels the click.
      if (was && inside_client(hwnd, lparam)) click(hwnd);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, message, wparam, lparam);
  }
}

LRESULT CALLBACK static_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK list_box_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // lparam is read as text only by the add and insert cases. Handled changes break to the shared
  // view::changed call, while queries return directly without a repaint.
  auto* text = reinterpret_cast<const wchar_t*>(lparam);
  LRESULT result = 0;
  switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
      result = with_window(hwnd, LB_ERR, [&](Window& w) -> LRESULT {
        std::wstring line = text ? text : L"";
        size_t at = w.lines.size();
        // A negative insert index appends, and an index past the end is clamped to the end. A
        // sorted add uses upper_bound on plain wstring order, so {"a","c"} plus "b" inserts at 1
        // and duplicates go after existing equals. LB_INSERTSTRING never sorts.
        if (message == LB_INSERTSTRING && static_cast<int>(wparam) >= 0)
          at = std::min(static_cast<size_t>(wparam), w.lines.size());
        else if (message == LB_ADDSTRING && (w.style & LBS_SORT))
          at = static_cast<size_t>(std::upper_bound(w.lines.begin(), w.lines.end(), line) - w.lines.begin());
        w.lines.insert(w.lines.begin() + static_cast<std::ptrdiff_t>(at), line);
        return static_cast<LRESULT>(at);
      });
      break;
    case LB_DELETESTRING:
      result = with_window(hwnd, LB_ERR, [&](Window& w) -> LRESULT {
        if (wparam >= w.lines.size()) return LB_ERR;
        w.lines.erase(w.lines.begin() + static_cast<std::ptrdiff_t>(wparam));
        // Returns the remaining count and keeps top_index on an existing line, or 0 when the list
        // becomes empty.
        w.top_index = std::min<int>(w.top_index, std::max<int>(0, static_cast<int>(w.lines.size()) - 1));
        return static_cast<LRESULT>(w.lines.size());
      });
      break;
    case LB_RESETCONTENT:
      with_window(hwnd, 0, [](Window& w) -> LRESULT {
        w.lines.clear();
        w.top_index = 0;
        return 0;
      });
      break;
    case LB_GETCOUNT:
      return with_window(hwnd, LB_ERR, [](Window& w) { return static_cast<LRESULT>(w.lines.size()); });
    case LB_GETTEXT:
      return with_window(hwnd, LB_ERR, [&](Window& w) -> LRESULT {
        if (wparam >= w.lines.size() || !lparam) return LB_ERR;
        const auto& line = w.lines[wparam];
        // Copies the whole line plus its terminator with no size limit, so the caller's buffer
        // must hold LB_GETTEXTLEN + 1 characters.
        std::wmemcpy(reinterpret_cast<wchar_t*>(lparam), line.c_str(), line.size() + 1);
        return static_cast<LRESULT>(line.size());
      });
    case LB_GETTEXTLEN:
      return with_window(hwnd, LB_ERR, [&](Window& w) -> LRESULT {
        return wparam < w.lines.size() ? static_cast<LRESULT>(w.lines[wparam].size()) : LB_ERR;
      });
    case LB_GETTOPINDEX:
      return with_window(hwnd, LB_ERR, [](Window& w) { return static_cast<LRESULT>(w.top_index); });
    case LB_SETTOPINDEX:
      result = with_window(hwnd, LB_ERR, [&](Window& w) -> LRESULT {
        // An out-of-range index leaves top_index unchanged.
        if (wparam >= w.lines.size()) return LB_ERR;
        w.top_index = static_cast<int>(wparam);
        return LB_OKAY;
      });
      break;
    default:
      return DefWindowProc(hwnd, message, wparam, lparam);
  }
  // Also reached by a failed LB_ERR result, so every add, delete, reset or top-index request
  // triggers a repaint.
  view::changed(hwnd);
  return result;
}

}  // namespace user
