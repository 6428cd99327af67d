// The UI automation endpoint of this process: one serving thread on a Unix socket.
#include <QBuffer>
#include <QImage>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "kernel/clock.h"
#include "kernel/local_socket.h"
#include "kernel/paths.h"
#include "kernel/text.h"
#include "plain_messages.h"
#include "queue.h"
#include "user/automation.h"
#include "user/automation_request.h"
#include "user/control_rows.h"
#include "user/input.h"
#include "user/view.h"
#include "user/window.h"

namespace user::automation {

namespace {

constexpr int kUiTimeoutMs = 10000;  // real time for requests the UI thread must answer

struct Reply {
  std::string text;
  static Reply ok(std::string body = {}) { return {"ok\n" + body}; }
  static Reply missing(const std::string& what) { return {"error\t2\t" + what + "\n"}; }
  static Reply fail(const std::string& what) { return {"error\t1\t" + what + "\n"}; }
};

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) out.push_back(field);
  return out;
}

bool parse_number(const std::string& s, long long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(s.c_str(), &end, 0);
  return errno == 0 && end && *end == 0;
}

std::string one_line(const std::wstring& text) {
  std::string s = kernel::to_utf8(text);
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return s;
}

DWORD platform_timeout() {
  double scale = kernel::clock::scale();
  return static_cast<DWORD>(scale > 0 ? kUiTimeoutMs / scale : kUiTimeoutMs);
}

// The top-most visible window of this process; call with window_lock held.
Window* target_window() {
  for (Window* w : top_level_windows())
    if (w->visible) return w;
  return nullptr;
}

Reply with_control(const std::vector<std::string>& args, const std::function<Reply(Window&, Window&)>& f) {
  long long id = 0;
  if (args.size() < 2 || !parse_number(args[1], id)) return Reply::fail("usage: " + args[0] + " ID");
  std::lock_guard lock(window_lock());
  Window* top = target_window();
  if (!top) return Reply::missing("no visible window");
  Window* control = child_by_id(*top, static_cast<int>(id));
  if (!control) return Reply::missing("no control " + args[1] + " in the top-most window");
  return f(*top, *control);
}

Reply windows_list() {
  std::string out;
  std::lock_guard lock(window_lock());
  for (Window* w : top_level_windows())
    out += std::to_string(getpid()) + "\t" + program_name() + "\t" + one_line(w->class_name) + "\t" +
           one_line(w->text) + "\t" + (w->visible ? "visible" : "hidden") + "\n";
  return Reply::ok(out);
}

// Points in window pixels, caption included; one outside the window is refused.
Reply points(const std::vector<std::string>& args, size_t count, const std::function<bool(HWND, std::vector<POINT>&)>& f) {
  if (args.size() != 1 + 2 * count) return Reply::fail("wrong number of coordinates");
  std::vector<POINT> pts;
  for (size_t i = 0; i < count; ++i) {
    long long x = 0, y = 0;
    if (!parse_number(args[1 + 2 * i], x) || !parse_number(args[2 + 2 * i], y)) return Reply::fail("bad coordinate");
    pts.push_back(POINT{static_cast<LONG>(x), static_cast<LONG>(y)});
  }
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
  return f(top, pts) ? Reply::ok() : Reply::fail("the window takes no input");
}

// A window point in the client area.
POINT client_point(HWND top, POINT p) {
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

Reply post(const std::vector<std::string>& args) {
  if (args.size() != 4) return Reply::fail("usage: post MESSAGE WPARAM LPARAM");
  long long message = 0, wparam = 0, lparam = 0;
  if (!parse_number(args[1], message)) {
    message = RegisterWindowMessage(kernel::from_utf8(args[1]).c_str());
    if (!message) return Reply::fail("cannot register message " + args[1]);
  }
  // From outside only numbers: a pointer parameter would be read in this process.
  if (message < 0 || message > 0xFFFF || !carries_plain_numbers(static_cast<UINT>(message)))
    return Reply::fail("message " + args[1] + " carries a pointer or is unknown; not posted");
  if (!parse_number(args[2], wparam) || !parse_number(args[3], lparam)) return Reply::fail("bad parameter");
  std::vector<HWND> targets;
  {
    std::lock_guard lock(window_lock());
    for (Window* w : top_level_windows()) targets.push_back(w->handle);
  }
  if (targets.empty()) return Reply::missing("no window");
  for (HWND h : targets)
    PostMessage(h, static_cast<UINT>(message), static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
  return Reply::ok();
}

Reply route(const std::vector<std::string>& args) {
  long long id = 0, message = 0, wparam = 0, lparam = 0;
  if (args.size() != 6 || !parse_number(args[2], id) || !parse_number(args[3], message) ||
      !parse_number(args[4], wparam) || !parse_number(args[5], lparam))
    return Reply::fail("usage: route post|send WINDOW MESSAGE WPARAM LPARAM");
  if (args[1] != "post" && args[1] != "send") return Reply::fail("unknown route " + args[1] + ": post or send");
  HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(id));
  if (!IsWindow(hwnd) || is_foreign(hwnd)) return Reply::missing("no window " + args[2]);
  // Plain numbers only: a pointer from another process means nothing here.
  if (message < 0 || message > 0xFFFF || !carries_plain_numbers(static_cast<UINT>(message)))
    return Reply::fail("message " + args[3] + " carries a pointer or is unknown; not routed");
  if (args[1] == "post") {
    return PostMessage(hwnd, static_cast<UINT>(message), static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam))
               ? Reply::ok("0")
               : Reply::fail("post failed");
  }
  DWORD_PTR result = 0;
  if (!SendMessageTimeout(hwnd, static_cast<UINT>(message), static_cast<WPARAM>(wparam),
                          static_cast<LPARAM>(lparam), SMTO_NORMAL, platform_timeout(), &result))
    return Reply::fail("send failed");
  return Reply::ok(std::to_string(static_cast<LRESULT>(result)));
}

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
  if (!done || png.isEmpty()) return Reply::fail("the window did not render");
  return Reply::ok(std::string(png.constData(), static_cast<size_t>(png.size())));
}

Reply handle(const std::string& line) {
  auto args = split(line);
  if (args.empty()) return Reply::fail("empty request");
  const std::string& cmd = args[0];
  if (cmd == "info") return Reply::ok(std::to_string(getpid()) + "\t" + program_name() + "\n");
  if (cmd == "windows") return windows_list();
  if (cmd == "text")
    return with_control(args, [](Window&, Window& c) { return Reply::ok(kernel::to_utf8(c.text) + "\n"); });
  if (cmd == "check")
    return with_control(args, [](Window&, Window& c) { return Reply::ok(std::to_string(c.check) + "\n"); });
  if (cmd == "shown")
    return with_control(args, [](Window&, Window& c) {
      return Reply::ok(std::string(IsWindowVisible(c.handle) ? "1" : "0") + "\n");
    });
  if (cmd == "enabled")
    return with_control(args, [](Window&, Window& c) { return Reply::ok(std::string(c.enabled ? "1" : "0") + "\n"); });
  if (cmd == "lines")
    return with_control(args, [](Window&, Window& c) {
      std::string out;
      for (auto& l : c.lines) out += kernel::to_utf8(l) + "\n";
      return Reply::ok(out);
    });
  if (cmd == "click") {
    long long id = 0;
    if (args.size() == 2 && parse_number(args[1], id) && id == IDOK) {
      std::lock_guard lock(window_lock());
      Window* top = target_window();
      if (top && !child_by_id(*top, IDOK) && (top->ex_style & WS_EX_CAPTIONOKBTN))
        return input::caption_ok(top->handle) ? Reply::ok() : Reply::fail("the window takes no input");
    }
    return with_control(args, [](Window&, Window& c) {
      return input::click(c.handle) ? Reply::ok() : Reply::fail("click failed");
    });
  }
  if (cmd == "controls") return controls();
  if (cmd == "tap") return points(args, 1, [](HWND top, std::vector<POINT>& p) { return input::tap_window(top, p[0]); });
  if (cmd == "drag")
    return points(args, 2, [](HWND top, std::vector<POINT>& p) {
      const POINT from = client_point(top, p[0]), to = client_point(top, p[1]);
      return input::press(top, from) && input::move(top, to) && input::release(top, to);
    });
  if (cmd == "key") {
    static const std::map<std::string, UINT> keys = {{"enter", VK_RETURN}, {"esc", VK_ESCAPE}};
    auto it = args.size() == 2 ? keys.find(args[1]) : keys.end();
    if (it == keys.end()) return Reply::fail("usage: key enter|esc");
    std::lock_guard lock(window_lock());
    Window* top = target_window();
    if (!top) return Reply::missing("no visible window");
    return input::key(top->handle, it->second) ? Reply::ok() : Reply::fail("the window takes no input");
  }
  if (cmd == "post") return post(args);
  if (cmd == "screenshot") return screenshot();
  if (cmd == "route") return route(args);
  return Reply::fail("unknown request " + cmd);
}

constexpr size_t kMaxRequestLine = 4096;
constexpr std::chrono::milliseconds kRequestTime{3000};  // real time for the whole request line
constexpr size_t kMaxWaiting = 16;

// A request is whole at its newline, or at the client's end of the stream.
size_t line_end(const std::string& bytes, bool ended) {
  const size_t newline = bytes.find('\n');
  return newline != std::string::npos ? newline + 1 : ended ? bytes.size() : 0;
}

void serve_connection(int fd, const std::string& bytes) {
  if (!kernel::local_socket::peer_is_same_user(fd)) return;
  kernel::local_socket::write_all(fd, answer(bytes), std::chrono::steady_clock::now() + kRequestTime);
}

class Server {
 public:
  bool start() {
    std::string folder = kernel::run_folder() + "/ui";
    mkdir(folder.c_str(), 0700);
    path_ = endpoint_path(getpid());
    listen_fd_ = kernel::local_socket::listen_at(path_, 16);
    if (listen_fd_ < 0) return false;
    chmod(path_.c_str(), 0600);
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
    return true;
  }
  void stop() {
    if (listen_fd_ < 0) return;
    uint64_t one = 1;
    if (write(stop_fd_, &one, sizeof(one)) < 0) {
    }
    thread_.join();
    close(listen_fd_);
    close(stop_fd_);
    listen_fd_ = stop_fd_ = -1;
    unlink(path_.c_str());
  }
  ~Server() { stop(); }

 private:
  // Requests are gathered side by side, so that a slow client holds no one up.
  void run() {
    kernel::local_socket::RequestGatherer gatherer(listen_fd_, {kMaxRequestLine + 1, kRequestTime, kMaxWaiting}, line_end);
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign(1, pollfd{stop_fd_, POLLIN, 0});
      gatherer.add_to(fds);
      if (poll(fds.data(), fds.size(), gatherer.timeout_ms()) < 0 && errno != EINTR) return;
      if (fds[0].revents) return;
      for (auto& request : gatherer.collect()) {
        serve_connection(request.fd, request.bytes);
        close(request.fd);
      }
    }
  }

  std::string path_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::thread thread_;
};

std::mutex& server_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::unique_ptr<Server>& server() {
  static auto* s = new std::unique_ptr<Server>;
  return *s;
}

}  // namespace

std::string answer(const std::string& bytes) {
  std::string line = bytes.substr(0, line_end(bytes, true));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return handle(line).text;
}

bool start() {
  std::lock_guard lock(server_mutex());
  if (server()) return true;
  auto s = std::make_unique<Server>();
  if (!s->start()) return false;
  server() = std::move(s);
  return true;
}

void stop() {
  std::lock_guard lock(server_mutex());
  server().reset();
}

}  // namespace user::automation
