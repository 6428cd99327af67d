/*
 * Drives a glucose-meter test dialog from a gtest fixture: the dialog runs modally on the test
 * thread, while a player thread waits for its window and runs a script. Script steps run on the UI
 * thread through a private message that SendMessage blocks on. A subclassed static text control
 * records every text the dialog shows, and counters in WindowProc record how many serial bytes and
 * probe ticks it has handled. A simulated SCM device answers through its driver, except that
 * queued readings override the switch-status reply one byte at a time. Helpers build JNJ frames
 * with a CRC and format bytes as hex.
 */
#include "glimmet_fixture.h"

#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "JnjFrame.h"
#include "ScmDriver.h"
#include "device_server.h"
#include "kernel/clock.h"
#include "scm_device.h"

namespace glimmet_testing {

const wchar_t kTextStartup[] =
    L"혈당계를 제품 후면의 삽입부에 연결하세요.\n혈당계 연결 후 커멘트의 변화가 없다면\n스위치 불량입니다.";
const wchar_t kTextPressed[] = L"혈당 스위치가 눌렸습니다.";
const wchar_t kTextTryInfopia[] = L"혈당 스위치가 눌렸습니다.\n인포피아 혈당계와 연결시도 중입니다.";
const wchar_t kTextTryJnj[] = L"혈당 스위치가 눌렸습니다.\nJNJ 혈당계와 연결시도 중입니다.";
const wchar_t kTextFailed[] = L"혈당계와 연결상태를 확인하신 후 \n재시도하시기 바랍니다.\n테스트 실패";
const wchar_t kTextJnjDone[] = L"JNJ 혈당계와 테스트가 완료되었습니다.";
const Bytes kAck{0x02, 0x06, 0x07, 0x03, 0xFC, 0x72};

namespace {

// Its lparam points to a std::function that WindowProc runs on the UI thread.
constexpr UINT WM_TEST_RUN = WM_APP + 40;
// Handled in WindowProc and never passed on to the base dialog.
constexpr UINT_PTR kQuietTimer = 7777;
// Upper bound for every wait in the fixture.
constexpr auto kLimit = std::chrono::seconds(30);

// text_proc is a plain window procedure with no object, so it reaches the dialog through this. It
// is set in OnInitDialog and cleared when the fixture is destroyed.
TestDlg* g_current = nullptr;

}  // namespace

// Each byte as two uppercase hex digits and a space: {0x02, 0xFC} gives "02 FC ". b holds those
// three characters plus the terminator.
std::string hex(const Bytes& bytes) {
  std::string out;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X ", v);
    out += b;
  }
  return out;
}

// Layout: 0x02, length, link, body, 0x03, then the CRC low byte first. The length counts the whole
// frame including the two CRC bytes, so an empty body gives 6 and a two-byte body gives 8.
Bytes jnj_frame(uint8_t link, const Bytes& body) {
  Bytes f{0x02, 0x00, link};
  for (uint8_t b : body) f.push_back(b);  // (insert trips a false array-bounds warning at -O2)
  f.push_back(0x03);
  // Set before the CRC is computed, because the CRC covers it.
  f[1] = static_cast<uint8_t>(f.size() + 2);
  WORD crc = crc16_ccitt(0xFFFF, f.data(), static_cast<WORD>(f.size()));
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

// --- TestDlg ---

BOOL TestDlg::OnInitDialog() {
  // Set before the subclassing below, since text_proc needs it for the first message. The base
  // initialisation runs last, so any text it sets is already recorded.
  g_current = this;
  hwnd = m_hWnd;
  HWND text = ::GetDlgItem(m_hWnd, IDC_STATIC_TEXT);
  text_super_ = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtr(text, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TestDlg::text_proc)));
  return CGlimmetDlg::OnInitDialog();
}

LRESULT CALLBACK TestDlg::text_proc(HWND h, UINT message, WPARAM w, LPARAM l) {
  TestDlg* self = g_current;
  // Records every non-null WM_SETTEXT under the mutex, because the test thread reads texts_ at the
  // same time. It then forwards to the original procedure so the control still shows it.
  if (message == WM_SETTEXT && l) {
    std::lock_guard lock(self->mutex_);
    self->texts_.emplace_back(reinterpret_cast<LPCWSTR>(l));
  }
  return ::CallWindowProc(self->text_super_, h, message, w, l);
}

LRESULT TestDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TEST_RUN) {
    (*reinterpret_cast<const std::function<void()>*>(lparam))();
    return 1;
  }
  // The quiet timer fires once: it is killed on its first tick.
  if (message == WM_TIMER && wparam == kQuietTimer) {
    KillTimer(kQuietTimer);
    quiet_done = true;
    return 0;
  }
  // Cleared so that in_ui and run stop addressing a window that is going away.
  if (message == WM_DESTROY) hwnd = nullptr;
  LRESULT result = CGlimmetDlg::WindowProc(message, wparam, lparam);
  // Counted after the base dialog handled the message, so a count that reaches a target means
  // those bytes were processed.
  if (message == WM_SERIAL_RXBYTE) ++bytes_handled;
  if (message == WM_TIMER && wparam == TIMER_GM_PROBE) ++probe_ticks;
  return result;
}

// SendMessage blocks until the UI thread has run fn, so fn may use the caller's locals. It returns
// false when there is no window or the message was not answered with 1.
bool TestDlg::in_ui(const std::function<void()>& fn) {
  HWND h = hwnd;
  if (!h) return false;
  return ::SendMessage(h, WM_TEST_RUN, 0, reinterpret_cast<LPARAM>(&fn)) == 1;
}

std::vector<std::wstring> TestDlg::texts() {
  std::lock_guard lock(mutex_);
  return texts_;
}

// The last text shown, or empty before any.
std::wstring TestDlg::text() {
  std::lock_guard lock(mutex_);
  return texts_.empty() ? std::wstring() : texts_.back();
}

// --- GlimmetTest ---

struct GlimmetTest::Scm {
  sim::ScmDriver driver;
  std::mutex mutex;
  // Each byte is the output of one IOCTL_SCM_GM_STATUS reply, consumed front first.
  std::deque<BYTE> readings;
  std::unique_ptr<sim::DeviceServer> server;
};

GlimmetTest::GlimmetTest() : scm_(std::make_unique<Scm>()) {
  scm_->server = std::make_unique<sim::DeviceServer>(
      (root_.path() / "dev" / "SCM1").string(), [this](const kernel::DeviceRequest& request) {
        {
          std::lock_guard lock(scm_->mutex);
          if (request.code == IOCTL_SCM_GM_STATUS && !scm_->readings.empty()) {
            kernel::DeviceReply reply = scm_->driver.handle(request);
            reply.output.assign(1, scm_->readings.front());
            scm_->readings.pop_front();
            return reply;
          }
        }
        return scm_->driver.handle(request);
      });
  // Auto-reset event; press signals it after changing the switch.
  gm_event_ = CreateEvent(nullptr, FALSE, FALSE, L"GMChangeEvent");
  dlg_ = std::make_unique<TestDlg>();
}

// On failure the captured debug output is dumped. The dialog is destroyed before g_current is
// cleared and before the device server stops.
GlimmetTest::~GlimmetTest() {
  if (HasFailure()) {
    std::string text = "--- debug output ---\n" + debug_.text() + "\n---\n";
    std::fputs(text.c_str(), stderr);
  }
  dlg_.reset();
  g_current = nullptr;
  CloseHandle(gm_event_);
  scm_->server.reset();
  unsetenv("TERMINAL_TIME_SCALE");
  kernel::clock::reset_scale();
}

void GlimmetTest::run(const std::function<void()>& script, const char* scale) {
  setenv("TERMINAL_TIME_SCALE", scale, 1);
  kernel::clock::reset_scale();
  // Captures by reference; join below keeps the locals alive until the thread ends.
  std::thread player([&] {
    // Wait for the dialog to be up, run the script, then close with X.
    auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!dlg_->hwnd && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    bool up = false;
    // A no-op sent through in_ui proves the UI thread is pumping messages before the script
    // starts.
    dlg_->in_ui([&] { up = true; });
    if (up) script();
    HWND h = dlg_->hwnd;
    // Clicks Exit even after an aborted wait, so DoModal returns.
    if (h) ::PostMessage(h, WM_COMMAND, MAKEWPARAM(IDC_BUTTON_EXIT, BN_CLICKED),
                         reinterpret_cast<LPARAM>(::GetDlgItem(h, IDC_BUTTON_EXIT)));
  });
  dlg_->DoModal();
  player.join();
}

void GlimmetTest::press(bool pressed) {
  // The switch state changes before the event is signalled, so the dialog reads the new state when
  // it wakes.
  scm_->driver.set_gm_switch(pressed);
  SetEvent(gm_event_);
}

void GlimmetTest::script_readings(std::vector<BYTE> readings) {
  std::lock_guard lock(scm_->mutex);
  scm_->readings.assign(readings.begin(), readings.end());
}

void GlimmetTest::feed(const Bytes& bytes) {
  // The target is taken before sending, so bytes handled in the meantime count toward it.
  int target = dlg_->bytes_handled + static_cast<int>(bytes.size());
  send(bytes);
  EXPECT_TRUE(testing_support::wait_until([&] { return dlg_->bytes_handled >= target; }, kLimit))
      << "handled " << dlg_->bytes_handled << " of " << target;
}

bool GlimmetTest::wait_text(const std::wstring& text) {
  return testing_support::wait_until([&] { return dlg_->text() == text; }, kLimit);
}

// Waits 2000 ms per period on the UI timer; quiet_done is reset before the timer is armed.
void GlimmetTest::quiet_for_periods(int periods) {
  dlg_->quiet_done = false;
  in_ui([&](TestDlg& d) { d.SetTimer(kQuietTimer, 2000 * periods); });
  EXPECT_TRUE(testing_support::wait_until([&] { return dlg_->quiet_done.load(); }, kLimit));
}

// Reads the output speed of the line's slave end; any speed other than 4800 or 9600 gives 0.
unsigned GlimmetTest::line_speed() {
  termios t{};
  tcgetattr(line_.slave(), &t);
  switch (cfgetospeed(&t)) {
    case B4800: return 4800;
    case B9600: return 9600;
    default: return 0;
  }
}

void GlimmetTest::in_ui(const std::function<void(TestDlg&)>& fn) {
  EXPECT_TRUE(dlg_->in_ui([&] { fn(*dlg_); }));
}

}  // namespace glimmet_testing
