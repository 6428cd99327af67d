// The automation target of a program on the platform's windows: controls by id
// in the top-most visible window, input as the platform's messages.
#include <QBuffer>
#include <QImage>

#include <unistd.h>

#include <functional>

#include "kernel/clock.h"
#include "kernel/text.h"
#include "plain_messages.h"
#include "queue.h"
#include "user/automation.h"
#include "user/automation_target.h"
#include "user/control_rows.h"
#include "user/input.h"
#include "user/view.h"
#include "user/window.h"

namespace user::automation {

namespace {

constexpr int kUiTimeoutMs = 10000;  // real time for requests the UI thread must answer

// Turns each newline, carriage return and tab into a space, so a window's class or title cannot
// break the one-row, tab-separated layout of windows_list.
std::string one_line(const std::wstring& text) {
  std::string s = kernel::to_utf8(text);
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return s;
}

// Divides the UI wait by the clock scale: a scale of 2 gives 5000 ms and 0.5 gives 20000 ms. A
// scale of zero or below keeps the full 10000 ms.
DWORD platform_timeout() {
  double scale = kernel::clock::scale();
  return static_cast<DWORD>(scale > 0 ? kUiTimeoutMs / scale : kUiTimeoutMs);
}

// The top-most visible window of this process; call with window_lock held.
Window* target_window() {
  // Returns the first visible entry in the order top_level_windows yields them.
  for (Window* w : top_level_windows())
    if (w->visible) return w;
  return nullptr;
}

// The ID is parsed before the lock is taken. It is then narrowed to int for the lookup, and f runs
// with window_lock held, so the Window references it gets are valid only for that call.
Reply with_control(const Request& r, const std::function<Reply(Window&, Window&)>& f) {
  long long id = 0;
  if (!parse_number(r.control, id)) return Reply::missing("ID " + r.control + " is not a number");
  std::lock_guard lock(window_lock());
  Window* top = target_window();
  if (!top) return Reply::missing("no visible window");
  Window* control = child_by_id(*top, static_cast<int>(id));
  if (!control) return Reply::missing("no control " + r.control + " in the top-most window");
  return f(*top, *control);
}

// Builds one row per top-level window, hidden ones included: pid, program name, class, title and
// visibility, all tab-separated.
Reply windows_list() {
  std::string out;
  std::lock_guard lock(window_lock());
  for (Window* w : top_level_windows())
    out += std::to_string(getpid()) + "\t" + program_name() + "\t" + one_line(w->class_name) + "\t" +
           one_line(w->text) + "\t" + (w->visible ? "visible" : "hidden") + "\n";
  return Reply::ok(out);
}

// Points in window pixels, caption included; one outside the window is refused.
Reply points(const Request& r, const std::function<bool(HWND, std::vector<POINT>&)>& f) {
  // Points are bounds-checked against the window's outer size under the lock. For example, with a
  // width of 200, x = 199 passes and x = 200 is refused.
  std::vector<POINT> pts;
  for (const Point& p : r.points) pts.push_back(POINT{static_cast<LONG>(p.x), static_cast<LONG>(p.y)});
  HWND top = nullptr;
  {
    std::lock_guard lock(window_lock());
    Window* w = target_window();
    if (!w) return Reply::missing("no visible window");
    top = w->handle;
    const int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    for (const POINT& p : pts)
      if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height)
        return Reply::missing(std::to_string(p.x) + " " + std::to_string(p.y) + " is outside the window (" +
                              std::to_string(width) + " x " + std::to_string(height) + ", caption included)");
  }
  // f is called after the lock is released, with only the handle, so the input calls run without
  // window_lock.
  return f(top, pts) ? Reply::ok() : Reply::fail("the window takes no input");
}

// A window point in the client area.
POINT client_point(HWND top, POINT p) {
  // Subtracts the caption height, so with a 24-pixel caption the point (10,30) becomes (10,6). If
  // the window is gone, the point is returned unchanged.
  std::lock_guard lock(window_lock());
  Window* w = find_window(top);
  return POINT{p.x, p.y - (w ? w->caption_height() : 0)};
}

Reply controls() {
  std::lock_guard lock(window_lock());
  Window* top = target_window();
  if (!top) return Reply::missing("no visible window");
  return Reply::ok(format_control_rows(control_rows(*top)));
}

// From outside only numbers: a pointer parameter would be read in this process.
bool plain(long long message) {
  return message >= 0 && message <= 0xFFFF && carries_plain_numbers(static_cast<UINT>(message));
}

// A message name is registered and replaces the numeric value, and registration returning zero
// counts as failure. The message goes to every top-level window, hidden ones too. Handles are
// copied under the lock and posted outside it, and PostMessage results are not checked.
Reply post(const Request& r) {
  long long message = r.message;
  if (!r.message_name.empty()) {
    message = RegisterWindowMessage(kernel::from_utf8(r.message_name).c_str());
    if (!message) return Reply::fail("cannot register message " + r.message_name);
  }
  if (!plain(message))
    return Reply::fail("message " + (r.message_name.empty() ? std::to_string(r.message) : r.message_name) +
                       " carries a pointer or is unknown; not posted");
  std::vector<HWND> targets;
  {
    std::lock_guard lock(window_lock());
    for (Window* w : top_level_windows()) targets.push_back(w->handle);
  }
  if (targets.empty()) return Reply::missing("no window");
  for (HWND h : targets)
    PostMessage(h, static_cast<UINT>(message), static_cast<WPARAM>(r.wparam), static_cast<LPARAM>(r.lparam));
  return Reply::ok();
}

// The numeric window is reinterpreted as a handle and must be a live window of this process. A
// post always replies "0". A send waits up to platform_timeout and replies the result as a signed
// decimal.
Reply route(const Request& r) {
  HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(r.window));
  if (!IsWindow(hwnd) || is_foreign(hwnd)) return Reply::missing("no window " + std::to_string(r.window));
  // Plain numbers only: a pointer from another process means nothing here.
  if (!plain(r.message))
    return Reply::fail("message " + std::to_string(r.message) + " carries a pointer or is unknown; not routed");
  const UINT message = static_cast<UINT>(r.message);
  if (!r.send) {
    return PostMessage(hwnd, message, static_cast<WPARAM>(r.wparam), static_cast<LPARAM>(r.lparam))
               ? Reply::ok("0")
               : Reply::fail("post failed");
  }
  DWORD_PTR result = 0;
  if (!SendMessageTimeout(hwnd, message, static_cast<WPARAM>(r.wparam), static_cast<LPARAM>(r.lparam), SMTO_NORMAL,
                          platform_timeout(), &result))
    return Reply::fail("send failed");
  return Reply::ok(std::to_string(static_cast<LRESULT>(result)));
}

// Rendering runs on the window's own thread through run_on_window_thread after window_lock is
// released. The lambda fills png by reference. The reply carries raw PNG bytes, not a text line.
Reply screenshot() {
  HWND top = nullptr;
  {
    std::lock_guard lock(window_lock());
    Window* w = target_window();
    if (!w) return Reply::missing("no visible window");
    top = w->handle;
  }
  QByteArray png;
  bool done = run_on_window_thread(
      top,
      [&]() -> LRESULT {
        QImage image = view::render(top);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        return image.save(&buffer, "PNG") ? 1 : 0;
      },
      platform_timeout(), nullptr);
  // Fails both when the call did not complete in time and when it produced no bytes.
  if (!done || png.isEmpty()) return Reply::fail("the window did not render");
  return Reply::ok(std::string(png.constData(), static_cast<size_t>(png.size())));
}

// An IDOK click on a top window that has no IDOK child but shows the caption OK box presses that
// caption box. Every other ID goes through the control lookup.
Reply click(const Request& r) {
  long long id = 0;
  if (parse_number(r.control, id) && id == IDOK) {
    std::lock_guard lock(window_lock());
    Window* top = target_window();
    if (top && !child_by_id(*top, IDOK) && (top->ex_style & WS_EX_CAPTIONOKBTN))
      return input::caption_ok(top->handle) ? Reply::ok() : Reply::fail("the window takes no input");
  }
  // A disabled or hidden control takes no click, as under a finger: said, not sent.
  return with_control(r, [&r](Window& top, Window& c) {
    if (!IsWindowVisible(c.handle)) return Reply::fail("control " + r.control + " is hidden; not clicked");
    // A control counts as disabled here if either it or its top window is disabled.
    if (!c.enabled || !top.enabled) return Reply::fail("control " + r.control + " is disabled; not clicked");
    return input::click(c.handle) ? Reply::ok() : Reply::fail("click failed");
  });
}

// The parser only lets "enter" and "esc" through, so anything other than "enter" maps to Escape.
// The key goes to the top window's handle while the lock is held.
Reply key(const Request& r) {
  const UINT vk = r.key == "enter" ? VK_RETURN : VK_ESCAPE;
  std::lock_guard lock(window_lock());
  Window* top = target_window();
  if (!top) return Reply::missing("no visible window");
  return input::key(top->handle, vk) ? Reply::ok() : Reply::fail("the window takes no input");
}

// Answers each verb from this process's own windows. hide and show fall out of the switch to the
// refusal reply.
class WindowTarget final : public Target {
 public:
  Reply serve(const Request& r) override {
    switch (r.verb) {
      case Verb::info:
        return Reply::ok(std::to_string(getpid()) + "\t" + program_name() + "\n");
      case Verb::windows:
        return windows_list();
      case Verb::controls:
        return controls();
      case Verb::text:
        return with_control(r, [](Window&, Window& c) { return Reply::ok(kernel::to_utf8(c.text) + "\n"); });
      case Verb::check:
        return with_control(r, [](Window&, Window& c) { return Reply::ok(std::to_string(c.check) + "\n"); });
      case Verb::shown:
        return with_control(r, [](Window&, Window& c) {
          return Reply::ok(std::string(IsWindowVisible(c.handle) ? "1" : "0") + "\n");
        });
      case Verb::enabled:
        return with_control(r, [](Window&, Window& c) { return Reply::ok(std::string(c.enabled ? "1" : "0") + "\n"); });
      case Verb::lines:
        return with_control(r, [](Window&, Window& c) {
          std::string out;
          for (auto& l : c.lines) out += kernel::to_utf8(l) + "\n";
          return Reply::ok(out);
        });
      case Verb::click:
        return click(r);
      case Verb::tap:
        // The parser guarantees exactly one point for tap and two for drag, so p[0] and p[1]
        // exist.
        return points(r, [](HWND top, std::vector<POINT>& p) { return input::tap_window(top, p[0]); });
      case Verb::drag:
        return points(r, [](HWND top, std::vector<POINT>& p) {
          // Drag converts to client coordinates by removing the caption, while tap passes window
          // coordinates as they are.
          const POINT from = client_point(top, p[0]), to = client_point(top, p[1]);
          // && stops at the first failure, so a failed press sends no move or release.
          return input::press(top, from) && input::move(top, to) && input::release(top, to);
        });
      case Verb::key:
        return key(r);
      case Verb::post:
        return post(r);
      case Verb::screenshot:
        return screenshot();
      case Verb::route:
        return route(r);
      case Verb::hide:
      case Verb::show:
        break;
    }
    return Reply::fail(r.name + " is not served for this program's windows");
  }
};

}  // namespace

// Allocated once and never deleted, so the target stays usable during static destruction.
Target& window_target() {
  static auto* target = new WindowTarget;
  return *target;
}

}  // namespace user::automation
