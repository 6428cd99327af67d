// Touch, mouse and key input turned into posted messages.
#include <map>

#include "user/input.h"
#include "user/window.h"

namespace user::input {

namespace {

// Maps each top-level window to the control that took its last press, so move and release reach
// that control even after the pointer leaves it; never freed.
std::map<HWND, HWND>& captures() {
  static auto* c = new std::map<HWND, HWND>;
  return *c;
}

// Only these control kinds are hit-tested; a point over any other child goes to the top-level
// window.
bool takes_mouse(const Window& w) {
  return w.kind == ControlKind::button || w.kind == ControlKind::check_box || w.kind == ControlKind::list_box;
}

// The control under a point of the top-level client area; the window itself if none.
Window* hit(Window& top, POINT p, POINT& local) {
  // Children are tried in list order, and the first visible one containing the point wins.
  for (HWND child : top.children) {
    Window* c = find_window(child);
    if (!c || !c->visible || c->destroying || !takes_mouse(*c)) continue;
    if (p.x >= c->rect.left && p.x < c->rect.right && p.y >= c->rect.top && p.y < c->rect.bottom) {
      local = POINT{p.x - c->rect.left, p.y - c->rect.top};
      // A disabled control still claims the point but yields null, so the press is not passed on
      // to the window beneath it.
      return c->enabled ? c : nullptr;
    }
  }
  local = p;
  return &top;
}

bool post(HWND hwnd, UINT message, WPARAM wparam, POINT p) {
  return PostMessage(hwnd, message, wparam, MAKELPARAM(p.x, p.y)) != FALSE;
}

}  // namespace

bool accepts_input(HWND top) {
  std::lock_guard lock(window_lock());
  Window* w = find_window(top);
  return w && !w->is_child() && w->visible && w->enabled && !w->destroying;
}

bool press(HWND top, POINT point) {
  std::lock_guard lock(window_lock());
  Window* w = find_window(top);
  if (!w || !accepts_input(top)) return false;
  POINT local{};
  Window* target = hit(*w, point, local);
  if (!target) return true;  // a disabled control swallows the press
  // Recorded before posting, so a following move or release goes to this target even if the post
  // fails.
  captures()[top] = target->handle;
  return post(target->handle, WM_LBUTTONDOWN, MK_LBUTTON, local);
}

bool move(HWND top, POINT point) {
  std::lock_guard lock(window_lock());
  Window* w = find_window(top);
  if (!w || !accepts_input(top)) return false;
  auto it = captures().find(top);
  Window* target = it == captures().end() ? nullptr : find_window(it->second);
  if (!target) return true;
  POINT local = point;
  // The control's rect is in top-level client coordinates, so subtracting its corner gives
  // control-local coordinates.
  if (target != w) local = POINT{point.x - target->rect.left, point.y - target->rect.top};
  return post(target->handle, WM_MOUSEMOVE, MK_LBUTTON, local);
}

bool release(HWND top, POINT point) {
  std::lock_guard lock(window_lock());
  Window* w = find_window(top);
  // Release does not check accepts_input, so a capture is cleared even if the window was disabled
  // or hidden in the meantime.
  if (!w) return false;
  auto it = captures().find(top);
  Window* target = nullptr;
  if (it != captures().end()) {
    target = find_window(it->second);
    captures().erase(it);
  }
  if (!target) return true;
  POINT local = point;
  if (target != w) local = POINT{point.x - target->rect.left, point.y - target->rect.top};
  return post(target->handle, WM_LBUTTONUP, 0, local);
}

bool key(HWND top, UINT virtual_key) {
  if (!accepts_input(top)) return false;
  PostMessage(top, WM_KEYDOWN, virtual_key, 1);
  // Key down and key up are posted back to back; only the second post's result is returned.
  return PostMessage(top, WM_KEYUP, virtual_key, static_cast<LPARAM>(0xC0000001u)) != FALSE;
}

bool click(HWND control) {
  {
    std::lock_guard lock(window_lock());
    Window* c = find_window(control);
    if (!c || c->destroying) return false;
    // A disabled or hidden control, or one under a disabled top-level window, swallows the click:
    // it returns true and posts nothing.
    if (!c->enabled || !IsWindowVisible(control)) return true;
    if (Window* top = top_level_of(*c); !top->enabled) return true;
  }
  return PostMessage(control, BM_CLICK, 0, 0) != FALSE;
}

bool caption_ok(HWND top) {
  if (!accepts_input(top)) return false;
  return PostMessage(top, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0) != FALSE;
}

bool caption_close(HWND top) {
  if (!accepts_input(top)) return false;
  return PostMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
}

bool tap_window(HWND top, POINT p) {
  RECT ok{}, close{};
  int caption = 0;
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(top);
    if (!w) return false;
    caption = w->caption_height();
    ok = w->ok_box();
    close = w->close_box();
  }
  // The close box is tested before the OK box, and both before the bare caption strip.
  if (PtInRect(&close, p)) return caption_close(top);
  if (PtInRect(&ok, p)) return caption_ok(top);
  if (p.y < caption) return accepts_input(top);  // the bare caption takes nothing
  const POINT client{p.x, p.y - caption};
  // Below the caption, the point is shifted into client coordinates and sent as a press followed
  // by a release; the release runs only if the press succeeded.
  return press(top, client) && release(top, client);
}

}  // namespace user::input
