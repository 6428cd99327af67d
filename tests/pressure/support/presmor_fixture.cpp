/*
 * Runs the real pressure dialog modally inside a test, through a subclass that exposes its state
 * and a script thread that drives it. OnInitDialog hooks the status control so that every text it
 * is given is logged, then posts a start message whose handler launches the script. The script
 * reaches the dialog through in_ui, which runs a closure on the dialog thread by SendMessage; it
 * also uses the serial line and a simulated control device whose requests land in a shared
 * journal. Standard output is redirected to a file so that tests can read what the program
 * printed.
 */
#include "presmor_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "ScmDriver.h"
#include "device_server.h"
#include "kernel/clock.h"
#include "kernel/debug.h"
#include "kernel/text.h"
#include "scm_device.h"

namespace presmor_testing {

namespace {

// One message runs a closure passed by pointer in lParam; the other fires once, after
// initialisation.
constexpr UINT WM_TEST_RUN = WM_APP + 40;
constexpr UINT WM_TEST_START = WM_APP + 41;
constexpr UINT_PTR kQuietTimer = 7777;
constexpr auto kLimit = std::chrono::seconds(30);

// status_proc gets no object pointer, so it reaches the dialog through this global. It is set in
// OnInitDialog and cleared in the fixture's destructor.
TestDlg* g_current = nullptr;  // the one dialog of the running test
std::atomic<bool> g_quiet_done{false};

}  // namespace

// Writes each byte as two upper-case hex digits and a space; for example, {0x1B, 0x05} gives "1B
// 05 ".
std::string hex(const Bytes& bytes) {
  std::string out;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X ", v);
    out += b;
  }
  return out;
}

// --- TestDlg ---

BOOL TestDlg::OnInitDialog() {
  g_current = this;
  hwnd = m_hWnd;
  // Watch every text the status control is given, from the first.
  HWND status = ::GetDlgItem(m_hWnd, IDC_STATIC_TEXT);
  // The control is subclassed before the base OnInitDialog runs, so the first text the program
  // sets is already caught. The old procedure is kept so messages can be forwarded to it.
  status_super_ = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtr(status, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TestDlg::status_proc)));
  start_tick = GetTickCount();
  BOOL result = CPresmorDlg::OnInitDialog();
  // The message is posted, not run here, so the script starts only once the modal loop is pumping.
  PostMessage(WM_TEST_START);
  return result;
}

LRESULT CALLBACK TestDlg::status_proc(HWND h, UINT message, WPARAM w, LPARAM l) {
  TestDlg* self = g_current;
  // Each text is stored with the captured output length at that moment, so tests can order status
  // texts against printed lines.
  if (message == WM_SETTEXT && l) {
    std::lock_guard lock(self->mutex_);
    self->changes_.push_back({reinterpret_cast<LPCWSTR>(l), self->stdout_length ? self->stdout_length() : 0});
  }
  return ::CallWindowProc(self->status_super_, h, message, w, l);
}

LRESULT TestDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TEST_RUN) {
    (*reinterpret_cast<const std::function<void()>*>(lparam))();
    return 1;
  }
  if (message == WM_TEST_START) {
    if (on_started) on_started();
    return 0;
  }
  if (message == WM_TIMER && wparam == kQuietTimer) {
    KillTimer(kQuietTimer);
    g_quiet_done = true;
    return 0;
  }
  if (message == WM_DESTROY) hwnd = nullptr;
  LRESULT result = CPresmorDlg::WindowProc(message, wparam, lparam);
  // The counters rise only after the base handler returns, so a waiter that sees them rise knows
  // the byte or tick was fully processed.
  if (message == WM_SERIAL_RXBYTE) ++bytes_handled;
  if (message == WM_TIMER && wparam == TIMER_BP_PROBE) {
    last_probe_tick = GetTickCount();
    ++probe_ticks;
  }
  return result;
}

bool TestDlg::in_ui(const std::function<void()>& fn) {
  HWND h = hwnd;
  if (!h) return false;
  return ::SendMessage(h, WM_TEST_RUN, 0, reinterpret_cast<LPARAM>(&fn)) == 1;
}

std::vector<StatusChange> TestDlg::changes() {
  std::lock_guard lock(mutex_);
  return changes_;
}

std::wstring TestDlg::status() {
  std::lock_guard lock(mutex_);
  return changes_.empty() ? std::wstring() : changes_.back().text;
}

// --- StdoutCapture ---

StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  char name[] = "/tmp/presmor-stdout-XXXXXX";
  file_ = mkstemp(name);
  if (file_ < 0) std::abort();
  // The name is unlinked at once; the open descriptor keeps the file alive until it is closed.
  unlink(name);
  saved_ = dup(1);
  dup2(file_, 1);
}

StdoutCapture::~StdoutCapture() {
  std::fflush(stdout);
  dup2(saved_, 1);
  close(saved_);
  close(file_);
}

size_t StdoutCapture::length() const {
  std::fflush(stdout);
  struct stat st {};
  fstat(file_, &st);
  return static_cast<size_t>(st.st_size);
}

std::string StdoutCapture::text() const {
  size_t size = length();
  std::string out(size, '\0');
  ssize_t n = pread(file_, out.data(), size, 0);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// --- PresmorTest ---

struct PresmorTest::Scm {
  sim::ScmDriver driver;
  std::unique_ptr<sim::DeviceServer> server;
};

PresmorTest::PresmorTest() : scm_(std::make_unique<Scm>()) {
  kernel::set_debug_sink([this](std::string_view text) {
    std::lock_guard lock(journal_mutex_);
    journal_.push_back("debug " + std::string(text));
  });
  // Each control request is journaled as "scm" plus its code in hex before the simulated driver
  // answers. On the switch-off request, the handler also tries an exclusive open of COM6 to record
  // whether the program still holds the port.
  scm_->server = std::make_unique<sim::DeviceServer>(
      (root_.path() / "dev" / "SCM1").string(), [this](const kernel::DeviceRequest& request) {
        char code[16];
        std::snprintf(code, sizeof code, "scm %X", request.code);
        std::string port;
        if (request.code == IOCTL_SCM_BP_OFF) {
          // Whether the program still holds COM6 as the connector goes off.
          HANDLE h = CreateFile(L"COM6:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
          port = h == INVALID_HANDLE_VALUE ? "com6 held" : "com6 free";
          if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        {
          std::lock_guard lock(journal_mutex_);
          journal_.push_back(code);
          if (!port.empty()) journal_.push_back(port);
        }
        return scm_->driver.handle(request);
      });
  exhaust_event_ = CreateEvent(nullptr, FALSE, FALSE, L"SMSWChangeEvent");
  dlg_ = std::make_unique<TestDlg>();
  dlg_->stdout_length = [this] { return stdout_.length(); };
}

PresmorTest::~PresmorTest() {
  if (HasFailure()) {
    // The failure messages went to the captured output; show them with it.
    std::string text = "--- standard output of the test ---\n" + out() + "\n---\n";
    [[maybe_unused]] ssize_t n = ::write(2, text.data(), text.size());
  }
  dlg_.reset();
  g_current = nullptr;
  CloseHandle(exhaust_event_);
  scm_->server.reset();
  kernel::set_debug_sink(nullptr);
  unsetenv("TERMINAL_TIME_SCALE");
  kernel::clock::reset_scale();
}

void PresmorTest::run(const std::function<void()>& script, const char* scale) {
  setenv("TERMINAL_TIME_SCALE", scale, 1);
  kernel::clock::reset_scale();
  std::thread player;
  dlg_->on_started = [&] {
    // The script needs its own thread because the dialog thread sits in DoModal. Its closing Exit
    // click is what makes DoModal return. The reference captures stay valid because run joins the
    // thread after DoModal.
    player = std::thread([&] {
      script();
      if (HWND h = dlg_->hwnd) ::PostMessage(h, WM_COMMAND, MAKEWPARAM(IDC_BUTTON_EXIT, BN_CLICKED), 0);
    });
  };
  CWinApp* app = AfxGetApp();
  app->m_pMainWnd = dlg_.get();
  dlg_->DoModal();
  app->m_pMainWnd = nullptr;
  if (player.joinable()) player.join();
}

void PresmorTest::expect_frame(const Bytes& frame, const char* what) {
  Bytes got = read(frame.size());
  EXPECT_EQ(hex(got), hex(frame)) << what;
}

void PresmorTest::feed(const Bytes& bytes, const std::function<void(size_t)>& check) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Bytes go one at a time, and each is awaited until the dialog has handled one more receive
    // message, so check(i) sees the state right after byte i.
    int before = dlg_->bytes_handled;
    line_.write(&bytes[i], 1);
    ASSERT_TRUE(testing_support::wait_until([&] { return dlg_->bytes_handled > before; }, kLimit))
        << "byte " << i << " not handled";
    if (check) check(i);
  }
}

bool PresmorTest::wait_status(const std::wstring& text) {
  return testing_support::wait_until([&] { return dlg_->status() == text; }, kLimit);
}

bool PresmorTest::wait_probe_ticks(int count) {
  return testing_support::wait_until([&] { return dlg_->probe_ticks >= count; }, kLimit);
}

void PresmorTest::click(int id) {
  if (HWND h = dlg_->hwnd) ::PostMessage(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

Bytes PresmorTest::click_in_ui(int id, int& family) {
  Bytes written;
  dlg_->in_ui([&] {
    // The line is drained first so that written holds only what the click produced. The click is
    // sent, not posted, so its writes are finished before the second read.
    line_.read_pending();
    family = dlg_->protocol();
    dlg_->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    written = line_.read_pending();
  });
  return written;
}

Bytes PresmorTest::quiet_for_periods(int periods) {
  g_quiet_done = false;
  // The timer is set on the dialog thread, and WindowProc kills it on its first tick, so it fires
  // once after periods times BP_PROBE_PERIOD.
  dlg_->in_ui([&] { dlg_->SetTimer(kQuietTimer, static_cast<UINT>(periods * BP_PROBE_PERIOD)); });
  EXPECT_TRUE(testing_support::wait_until([] { return g_quiet_done.load(); }, kLimit));
  // Whatever the program wrote is on the line before the test's tick is handled.
  dlg_->in_ui([] {});
  return line_.read_pending();
}

void PresmorTest::remove_scm() { scm_->server.reset(); }

std::string PresmorTest::debug() {
  std::lock_guard lock(journal_mutex_);
  std::string out;
  for (const auto& e : journal_)
    if (e.rfind("debug ", 0) == 0) out += e.substr(6);
  return out;
}

std::vector<std::string> PresmorTest::journal() {
  std::lock_guard lock(journal_mutex_);
  return journal_;
}

}  // namespace presmor_testing
