// The external power, LED and backlight test in process: the backlight steps as
// "PWM1:" takes them, the power texts from the driver events, the end of
// AcDetectThread (judged, destroyed, or its wait failed) and the reports as the
// main dialog lists them.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "DetectEvent.h"
#include "OmnicheckDlg.h"
#include "PowerBacklightTest.h"
#include "ScmDriver.h"
#include "TestResult.h"
#include "debug_capture.h"
#include "device_server.h"
#include "dialog_harness.h"
#include "kernel/object.h"
#include "pwm_driver.h"
#include "temp_root.h"

namespace {

using testing_support::DebugCapture;
using testing_support::DialogHarness;
using testing_support::Harnessed;

// These are compared with whole static texts: the template text has two spaces after the colon,
// while level_text uses one. So a level static still equal to kLevelTemplateText shows that no
// step has written a level yet.
const std::wstring kLevelTemplateText = L"현재 밝기 :  ";
const std::wstring kStartText = L"테스트를 시작합니다.";
const std::wstring kAcOnText = L"외부전원이 켜졌습니다.";
const std::wstring kAcOffText = L"외부전원이 꺼졌습니다.";
const std::wstring kBatteryText = L"배터리에 오류가 발생하였습니다.";

// Re-exports protected members as public so the tests can read them; only m_hThread is read here,
// through PowerTest::thread().
class PowerProbe : public CPowerBacklightTest {
 public:
  using CPowerBacklightTest::m_hThread;
  using CPowerBacklightTest::m_nLevel;
};

// "PWM1:" served in process by the simulated backlight driver.
struct PwmService {
  // The driver is declared before the server, so it exists before the server's lambda can call
  // driver.handle. It is also destroyed after the server, so no request reaches a destroyed
  // driver.
  sim::PwmDriver driver;
  sim::DeviceServer server;
  explicit PwmService(const std::filesystem::path& root)
      : server((root / "dev" / "PWM1").string(), [this](const kernel::DeviceRequest& r) { return driver.handle(r); }) {}
};

// The level text the dialog writes after each step, e.g. level_text(30) for the first darker step
// from the start level of 31.
std::wstring level_text(int level) { return L"현재 밝기 : " + std::to_wstring(level); }

// code starts as STILL_ACTIVE, so a failed GetExitCodeThread or a running thread reads false. A
// thread that ended with a nonzero exit code also reads false.
bool thread_ended(HANDLE thread) {
  DWORD code = STILL_ACTIVE;
  return GetExitCodeThread(thread, &code) && code == 0;
}

class PowerTest : public ::testing::Test {
 protected:
  // Watching these statics makes the harness record every text set on them. texts() returns that
  // record, which the tests count.
  PowerTest() {
    ui_.watch(IDC_STATIC_LEVEL);
    ui_.watch(IDC_STATIC_POWER);
  }
  ~PowerTest() override {
    if (HasFailure()) std::fputs(("--- debug output ---\n" + debug_.text() + "\n---\n").c_str(), stderr);
  }
  void run(const std::function<void()>& script) { ui_.run(dialog_, script, "0.1"); }
  // The device exists only from this call on; calling it after run has started is too late for the
  // dialog to find "PWM1:".
  void serve_pwm() { pwm_ = std::make_unique<PwmService>(root_.path()); }
  // Dereferences pwm_, so it is only valid after serve_pwm.
  DWORD pwm_calls() { return pwm_->driver.state().calls; }
  // Reads the control on the UI thread; texts longer than 63 wide characters would be cut by the
  // 64-character buffer.
  std::wstring control_text(int id) {
    std::wstring text;
    ui_.in_ui([&] {
      wchar_t buffer[64] = {};
      ::GetDlgItemText(ui_.hwnd(), id, buffer, 64);
      text = buffer;
    });
    return text;
  }
  // Sets a named event of the terminal, as a driver does.
  static void signal(LPCWSTR name) {
    // Opens by name, so the dialog must already have created the event. ASSERT_NE here only
    // returns from signal, and the caller's following wait then fails.
    HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, name);
    ASSERT_NE(event, nullptr);
    SetEvent(event);
    CloseHandle(event);
  }
  // m_hThread is read on the UI thread, where the dialog sets it.
  HANDLE thread() {
    HANDLE h = nullptr;
    ui_.in_ui([&] { h = dialog_.m_hThread; });
    return h;
  }

  // root_ is declared first, so it outlives everything built from its path; pwm_ is destroyed
  // first.
  testing_support::TempRoot root_;
  DebugCapture debug_;
  DialogHarness ui_;
  Harnessed<PowerProbe> dialog_{ui_};
  std::unique_ptr<PwmService> pwm_;
};

// The start level is 31. The steps are 29 darker clicks sending 30 down to 2, one extra darker
// that stays at 2, 29 brighter clicks sending 3 up to 31, and one extra that stays at 31: 60
// driver calls in all. A click at a limit still sends the limit.
TEST_F(PowerTest, EachStepSendsItsLevelBetweenTwoAndThirtyOne) {
  serve_pwm();
  // Down to the floor and once more, then up to the top and once more.
  std::vector<std::pair<int, int>> steps;  // button, level sent
  for (int level = 30; level >= 2; --level) steps.emplace_back(IDC_BTN_DARKER, level);
  steps.emplace_back(IDC_BTN_DARKER, 2);
  for (int level = 3; level <= 31; ++level) steps.emplace_back(IDC_BTN_BRIGHTER, level);
  steps.emplace_back(IDC_BTN_BRIGHTER, 31);
  run([&] {
    // The start level is not sent, and the level text is the template's.
    EXPECT_EQ(pwm_calls(), 0u);
    EXPECT_EQ(control_text(IDC_STATIC_LEVEL), kLevelTemplateText);
    EXPECT_TRUE(ui_.texts(IDC_STATIC_LEVEL).empty());
    // Counts the driver calls the script expects so far; each click, clamped or not, adds exactly
    // one.
    DWORD calls = 0;
    for (const auto& [button, level] : steps) {
      SCOPED_TRACE(level);
      ASSERT_TRUE(ui_.click(button));
      ++calls;
      ASSERT_TRUE(ui_.wait([&] { return pwm_calls() == calls; }));
      // The driver input is {level - 1, level, 0}; for level 30 that is {29, 30, 0}.
      const std::array<DWORD, 3> sent{static_cast<DWORD>(level - 1), static_cast<DWORD>(level), 0};
      EXPECT_EQ(pwm_->driver.state().input, sent);
      EXPECT_TRUE(ui_.wait_text(IDC_STATIC_LEVEL, level_text(level)));
    }
  });
  EXPECT_FALSE(debug_.contains("PwmOpenHandle failed!"));
}

class FirstStep : public PowerTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

// From the start level of 31, brighter stays at 31 and darker goes to 30. Either way exactly one
// call is sent.
TEST_P(FirstStep, SendsTheNextLevelFromThirtyOne) {
  const auto [button, level] = GetParam();
  serve_pwm();
  run([&] {
    ASSERT_TRUE(ui_.click(button));
    ASSERT_TRUE(ui_.wait_text(IDC_STATIC_LEVEL, level_text(level)));
    EXPECT_EQ(pwm_calls(), 1u);
    EXPECT_EQ(pwm_->driver.state().input, (std::array<DWORD, 3>{DWORD(level - 1), DWORD(level), 0}));
  });
}

INSTANTIATE_TEST_SUITE_P(Buttons, FirstStep,
                         ::testing::Values(std::pair{IDC_BTN_BRIGHTER, 31}, std::pair{IDC_BTN_DARKER, 30}),
                         [](const auto& info) { return std::string(info.param.first == IDC_BTN_BRIGHTER ? "brighter" : "darker"); });

// Without a driver handle the level still moves: brighter stays at 31, then darker gives 30 and
// 29, and brighter gives 30. The open failure is traced exactly once.
TEST_F(PowerTest, WithoutTheDriverTheLevelStillStepsAndNothingIsSent) {
  run([&] {
    serve_pwm();  // too late: the dialog found no "PWM1:"
    for (int button : {IDC_BTN_BRIGHTER, IDC_BTN_DARKER, IDC_BTN_DARKER, IDC_BTN_BRIGHTER}) ASSERT_TRUE(ui_.click(button));
    ASSERT_TRUE(ui_.wait([&] { return ui_.texts(IDC_STATIC_LEVEL).size() == 4; }));
    EXPECT_EQ(ui_.texts(IDC_STATIC_LEVEL),
              (std::vector<std::wstring>{level_text(31), level_text(30), level_text(29), level_text(30)}));
    EXPECT_EQ(pwm_calls(), 0u);
  });
  EXPECT_EQ(debug_.count("PwmOpenHandle failed!\r\n"), 1u);
}

TEST_F(PowerTest, EachPowerEventShowsItsTextAndTrace) {
  struct Event {
    LPCWSTR name;
    std::wstring text;
    const char* wait_trace;
    const char* trace;
  };
  // AC on comes twice to show that an event is taken again after the thread has handled it. Each
  // event's wait trace carries the index of the event that ended the wait.
  const Event events[] = {
      {AC_ON_EVENT_NAME, kAcOnText, "\r\n AC Detect thread 0\r\n", "AC On Event\r\n"},
      {AC_OFF_EVENT_NAME, kAcOffText, "\r\n AC Detect thread 1\r\n", "AC Off Event\r\n"},
      {BATTERY_WARNING_EVENT_NAME, kBatteryText, "\r\n AC Detect thread 2\r\n", "Gague IC Error Event\r\n"},
      {AC_ON_EVENT_NAME, kAcOnText, "\r\n AC Detect thread 0\r\n", "AC On Event\r\n"},
  };
  run([&] {
    EXPECT_EQ(control_text(IDC_STATIC_POWER), kStartText);
    // The search position advances through the debug text, so each event's traces must come after
    // the previous event's. The repeated AC on cannot match the first one's traces.
    size_t at = 0;
    for (const Event& e : events) {
      SCOPED_TRACE(testing::PrintToString(e.trace));
      const size_t shown = ui_.texts(IDC_STATIC_POWER).size();
      signal(e.name);
      ASSERT_TRUE(ui_.wait([&] { return ui_.texts(IDC_STATIC_POWER).size() == shown + 1; }));
      EXPECT_EQ(ui_.text(IDC_STATIC_POWER), e.text);
      const std::string text = debug_.text();
      const size_t waited = text.find(e.wait_trace, at);
      ASSERT_NE(waited, std::string::npos);
      at = text.find(e.trace, waited);
      ASSERT_NE(at, std::string::npos);
    }
    // Other codes of the message change nothing.
    for (LPARAM code : {0, 4}) ui_.post(WM_DETECT_EVENT, DETECT_EVENT_WPARAM, code);
    // After the two posted codes, the power static stays at one text per signalled event.
    EXPECT_TRUE(ui_.quiet_for(50));
    EXPECT_EQ(ui_.texts(IDC_STATIC_POWER).size(), std::size(events));
  });
}

class PowerJudged : public PowerTest, public ::testing::WithParamInterface<int> {};

// After either judgment button the detect thread ends with its trace "3". The AC off event set
// afterwards has no waiter and stays signalled, so "thread 1" never appears and the text stays at
// AC on.
TEST_P(PowerJudged, EndsTheThreadAndTheTextStays) {
  run([&] {
    signal(AC_ON_EVENT_NAME);
    ASSERT_TRUE(ui_.wait_text(IDC_STATIC_POWER, kAcOnText));
    HANDLE detect = thread();
    ASSERT_NE(detect, nullptr);
    ASSERT_TRUE(ui_.click(GetParam()));
    ASSERT_TRUE(ui_.wait([&] { return thread_ended(detect); }));
    HANDLE off = OpenEvent(EVENT_ALL_ACCESS, FALSE, AC_OFF_EVENT_NAME);
    ASSERT_NE(off, nullptr);
    SetEvent(off);
    EXPECT_EQ(kernel::event_waiter_count(off), 0);
    EXPECT_EQ(WaitForSingleObject(off, 0), WAIT_OBJECT_0);  // nobody took it
    CloseHandle(off);
    EXPECT_TRUE(ui_.quiet_for(50));
    EXPECT_EQ(ui_.texts(IDC_STATIC_POWER), std::vector<std::wstring>{kAcOnText});
  });
  EXPECT_EQ(debug_.count("\r\n AC Detect thread 3\r\n"), 1u);
  EXPECT_EQ(debug_.count("\r\n AC Detect thread 1\r\n"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Buttons, PowerJudged, ::testing::Values(IDC_BTN_POWER_OK, IDC_BTN_POWER_ERROR),
                         [](const auto& info) { return std::string(info.param == IDC_BTN_POWER_OK ? "ok" : "error"); });

TEST_F(PowerTest, TheDialogEndsOnlyAfterItsThread) {
  HANDLE on = nullptr;
  // The harness closes the dialog with IDOK once the script returns. The script ends only when the
  // detect thread is waiting on the AC on event.
  ui_.close_with(IDOK);
  run([&] {
    on = OpenEvent(EVENT_ALL_ACCESS, FALSE, AC_ON_EVENT_NAME);
    ASSERT_NE(on, nullptr);
    ASSERT_TRUE(ui_.wait([&] { return kernel::event_waiter_count(on) == 1; }));
  });
  // DoModal has returned: OnDestroy stopped the thread and waited for it.
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(kernel::event_waiter_count(on), 0);
  CloseHandle(on);
  const std::string text = debug_.text();
  // The report trace must come before the thread's end trace "3" in the debug output.
  const size_t reported = text.find("\r\n Power and backlight test 400\r\n");
  ASSERT_NE(reported, std::string::npos);
  EXPECT_NE(text.find("\r\n AC Detect thread 3\r\n", reported), std::string::npos);
}

TEST_F(PowerTest, AFailedWaitEndsTheThreadAndTheButtonsStillWork) {
  serve_pwm();
  // The terminal's table of named events is full: the power events cannot be made.
  std::vector<HANDLE> fillers;
  // Creates named events until CreateEvent fails. ASSERT_LT stops the loop if the table never
  // fills within 10000 events.
  for (int i = 0;; ++i) {
    HANDLE h = CreateEvent(nullptr, FALSE, FALSE, (L"PowerFiller" + std::to_wstring(i)).c_str());
    if (!h) break;
    fillers.push_back(h);
    ASSERT_LT(i, 10000);
  }
  run([&] {
    HANDLE detect = thread();
    ASSERT_NE(detect, nullptr);
    ASSERT_TRUE(ui_.wait([&] { return thread_ended(detect); }));
    ASSERT_TRUE(ui_.click(IDC_BTN_DARKER));
    ASSERT_TRUE(ui_.wait_text(IDC_STATIC_LEVEL, level_text(30)));
    EXPECT_EQ(pwm_calls(), 1u);
    EXPECT_EQ(control_text(IDC_STATIC_POWER), kStartText);
  });
  // The fillers are closed only after the dialog has ended, so the events stay unavailable for its
  // whole life.
  for (HANDLE h : fillers) CloseHandle(h);
  // One failed wait, traced, and no other.
  EXPECT_EQ(debug_.count("\r\n AC Detect thread ffffffff\r\n"), 1u);
  EXPECT_EQ(debug_.count("AC Detect thread"), 1u);
}

// --- the reports, as the main dialog lists them ---

class MainProbe : public COmnicheckDlg {
 public:
  using COmnicheckDlg::m_testResult;
};

// presses are clicked in order, then close. report is the value expected in the main dialog's
// m_testResult, and in the lParam of its trace.
struct ReportCase {
  const char* name;
  std::vector<int> presses;
  int close;
  DWORD report;
  std::vector<std::wstring> lines;  // after the title
};

// Makes gtest print a case by its name instead of its bytes.
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

const std::wstring kErrorHeadings[] = {L">>오류가 발생하였습니다.", L">>오류내용은 아래와 같습니다."};

// In lastPressCounts the final press of each kind is power error, LED ok and backlight ok. Only
// the power error line appears, and the report is 0x406 rather than 0x607.
const ReportCase kReportCases[] = {
    {"allThreePassed",
     {IDC_BTN_POWER_OK, IDC_BTN_POWER_LED_OK, IDC_BTN_BACKLIGHT_OK},
     IDOK,
     0x607,
     {L">>정상적으로 동작합니다."}},
    {"noJudgement",
     {},
     IDOK,
     0x400,
     {kErrorHeadings[0], kErrorHeadings[1], L"    외부전원 오류.", L"    LED 오류.", L"    Backlight 오류."}},
    {"lastPressCounts",
     {IDC_BTN_POWER_OK, IDC_BTN_POWER_ERROR, IDC_BTN_POWER_LED_ERROR, IDC_BTN_POWER_LED_OK, IDC_BTN_BACKLIGHT_OK,
      IDC_BTN_BACKLIGHT_ERROR, IDC_BTN_BACKLIGHT_OK},
     IDOK,
     0x406,
     {kErrorHeadings[0], kErrorHeadings[1], L"    외부전원 오류."}},
    {"cancel",
     {IDC_BTN_POWER_OK, IDC_BTN_POWER_LED_OK, IDC_BTN_BACKLIGHT_OK},
     IDCANCEL,
     0,
     {L">>검사를 취소하였습니다."}},
};

class PowerReports : public ::testing::TestWithParam<ReportCase> {
 protected:
  // Reads the list box straight from the test thread by SendMessage; each item must fit in 128
  // wide characters.
  std::vector<std::wstring> lines() {
    std::vector<std::wstring> out;
    HWND list = ::GetDlgItem(ui_.hwnd(), IDC_LIST_RESULT);
    const LRESULT count = ::SendMessage(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      wchar_t buffer[128] = {};
      ::SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
      out.push_back(buffer);
    }
    return out;
  }

  testing_support::TempRoot root_;
  DebugCapture debug_;
  DialogHarness ui_;
  Harnessed<MainProbe> main_{ui_};
};

// The power test dialog is found as the foreground window that has a level static. Its buttons are
// clicked by posted BM_CLICK, and once it is gone the list and m_testResult[TEST_POWER - 1] are
// checked.
TEST_P(PowerReports, TheMainDialogListsTheReport) {
  const ReportCase& c = GetParam();
  ui_.close_with(IDC_BTN_EXIT);
  ui_.run(main_, [&] {
    ASSERT_TRUE(ui_.click(IDC_BTN_POWER_TEST));
    HWND test = nullptr;
    ASSERT_TRUE(ui_.wait([&] {
      test = ::GetForegroundWindow();
      return test && test != ui_.hwnd() && ::GetDlgItem(test, IDC_STATIC_LEVEL);
    }));
    // Posted clicks queue in order on the dialog's thread, so the closing click is handled after
    // every judgment.
    for (int id : c.presses) ::PostMessage(::GetDlgItem(test, id), BM_CLICK, 0, 0);
    ::PostMessage(::GetDlgItem(test, c.close), BM_CLICK, 0, 0);
    ASSERT_TRUE(ui_.wait([&] { return !::IsWindow(test); }));
    std::vector<std::wstring> expected{L"테스트 시작", L"===================================================", L" ",
                                       L"6. Power && Backlight Test"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back(L" ");
    EXPECT_EQ(lines(), expected);
    DWORD stored = 0;
    ui_.in_ui([&] { stored = main_.m_testResult[TEST_POWER - 1]; });
    EXPECT_EQ(stored, c.report);
  });
  // The expected trace carries the report as lParam in hex, e.g. "lParam : 0x607" for
  // allThreePassed and "lParam : 0x0" for cancel. It must appear exactly once.
  char trace[80];
  std::snprintf(trace, sizeof trace, "WindowProc message: 0xfdb wParam : 0x6, lParam : 0x%x\r\n",
                static_cast<unsigned>(c.report));
  EXPECT_EQ(debug_.count(trace), 1u) << debug_.text();
}

INSTANTIATE_TEST_SUITE_P(Presses, PowerReports, ::testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
