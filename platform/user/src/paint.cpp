// Invalidation and painting: WM_PAINT through the queue, BeginPaint and EndPaint.
#include <QImage>

#include "gdi.h"
#include "queue.h"
#include "user/view.h"
#include "user/window.h"

using namespace user;

namespace {

// Where drawing for one window goes: the top-level handle, that window's shared surface, the
// offset of this window's client area on the surface, and a clip of the client size.
struct Target {
  HWND top = nullptr;
  std::shared_ptr<QImage> surface;
  QPoint origin;
  QRect clip;
};

// Where a window's client area lies on its top-level window's surface.
bool target_of(HWND hwnd, Target& out) {
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  if (!w) return false;
  Window* top = top_level_of(*w);
  QPoint origin(0, 0);
  // Adds each child's rect offset while walking up the parent chain, and stops at the first window
  // that is not a child. For example, a child at (10,20) inside a child at (5,5) gives an origin
  // of (15,25). The top-level rect is never added, so its client area starts at (0,0) on its own
  // surface.
  for (Window* x = w; x->is_child(); x = find_window(x->parent)) origin += QPoint(x->rect.left, x->rect.top);
  out.top = top->handle;
  out.surface = top->surface;
  out.origin = origin;
  // A negative client height is clamped to 0, so the clip is never inverted.
  out.clip = QRect(origin, QSize(w->client_width(), std::max(0, w->client_height())));
  return true;
}

}  // namespace

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
  // A null hwnd invalidates every top-level window in turn.
  if (!hwnd) {
    std::lock_guard lock(window_lock());
    for (Window* w : top_level_windows()) InvalidateRect(w->handle, nullptr, erase);
    return TRUE;
  }
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  if (!w) return FALSE;
  if (w->is_child()) {
    // Controls are drawn by the view.
    view::changed(hwnd);
    return TRUE;
  }
  w->needs_paint = true;
  // Erase requests accumulate: once set, needs_erase stays set until BeginPaint or ValidateRect
  // clears it.
  w->needs_erase = w->needs_erase || erase;
  // The queue keeps one paint request per window, so repeated invalidation before painting gives a
  // single WM_PAINT.
  w->queue->request_paint(hwnd);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  if (!w) return FALSE;
  w->needs_paint = false;
  w->needs_erase = false;
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  bool pending = false;
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(hwnd);
    if (!w) return FALSE;
    // A hidden window, or one with nothing invalid, gets no WM_PAINT. Otherwise the queued request
    // is cancelled so the direct send is not followed by a second paint.
    pending = w->needs_paint && w->visible;
    if (pending) w->queue->cancel_paint(hwnd);
  }
  // Sent after window_lock is released, because the window procedure will call BeginPaint, which
  // takes the lock.
  if (pending) SendMessage(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  Target target;
  if (!ps || !target_of(hwnd, target)) return nullptr;
  bool erase = false;
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(hwnd);
    // The flags are read and cleared together, so any invalidation from here on requests a new
    // paint.
    erase = w->needs_erase;
    w->needs_paint = false;
    w->needs_erase = false;
  }
  *ps = PAINTSTRUCT{};
  ps->hdc = create_dc(hwnd, target.surface, target.origin, target.clip);
  // rcPaint always covers the whole client area, whatever rectangle was invalidated.
  ps->rcPaint = RECT{0, 0, target.clip.width(), target.clip.height()};
  // fErase is TRUE only when an erase was pending and WM_ERASEBKGND returned zero, meaning the
  // background is still unerased.
  ps->fErase = erase ? (SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? FALSE : TRUE)
                     : FALSE;
  return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  release_dc(ps->hdc);
  Target target;
  // Tells the view that the top-level surface changed, so its widget repaints.
  if (target_of(hwnd, target)) view::painted(target.top);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  Target target;
  if (!target_of(hwnd, target)) return nullptr;
  return create_dc(hwnd, target.surface, target.origin, target.clip);
}

int ReleaseDC(HWND hwnd, HDC hdc) {
  release_dc(hdc);
  Target target;
  if (target_of(hwnd, target)) view::painted(target.top);
  return 1;
}
