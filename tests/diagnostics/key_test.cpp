// The key, switch and LED test: key messages, driver events from another process,
// the boxes, the LED blink through the system control driver, the reports and the
// end of DetectThread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DetectEvent.h"
#include "KeyTest.h"
#include "ScmDriver.h"
#include "TestResult.h"
#include "call_journal.h"
#include "device_server.h"
#include "kernel/object.h"
#include "scm_device.h"
#include "run_program.h"
#include "support/main_dialog.h"

namespace {

using namespace omnicheck_testing;

// The nine boxes in the order ticked() reports them, so expected vectors must follow this order:
// after a switch event and a detect event both arrive, ticked() yields {IDC_CHECK_EXHAUST,
// IDC_CHECK_GM_DETECT} because exhaust comes first here.
const int kBoxes[] = {IDC_CHECK_HOME,      IDC_CHECK_CALL,        IDC_CHECK_POWER,   IDC_CHECK_MEASURE,
                      IDC_CHECK_EMERGENCY, IDC_CHECK_VOLUME_UP,   IDC_CHECK_VOLUME_DOWN,
                      IDC_CHECK_EXHAUST,   IDC_CHECK_GM_DETECT};

// The using-declarations make CKeyTest's protected members readable from the tests, which read
// them on the UI thread through in_ui.
class KeyProbe : public Nested<CKeyTest> {
 public:
  using CKeyTest::m_hThread;
  using CKeyTest::m_nResult;
  using CKeyTest::m_nSystemMsg;
  // Atomic because the hook increments it on the UI thread while eventually() polls it from the
  // test thread. A test can therefore wait until a posted detect message was actually handled, not
  // merely queued.
  std::atomic<int> detect_events{0};
  // m_nSystemMsg as WindowProc saw it with the first message the dialog handled.
  std::atomic<bool> first_message_seen{false};
  // Starts at all ones so that a recorded 0 cannot be confused with "no message seen yet".
  std::atomic<UINT> system_msg_at_first{0xFFFFFFFF};
  KeyProbe() {
    // The hook is handed the Nested base, so it casts back to KeyProbe to reach the counter. Only
    // WM_DETECT_EVENT is counted.
    after = [](Nested<CKeyTest>& self, UINT message, WPARAM, LPARAM) {
      auto& p = static_cast<KeyProbe&>(self);
      if (message == WM_DETECT_EVENT) ++p.detect_events;
    };
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    // exchange(true) returns the previous flag, so only the very first message records
    // m_nSystemMsg. It is read before the base class handles that message, so it shows the value
    // the constructor left.
    if (!first_message_seen.exchange(true)) system_msg_at_first = m_nSystemMsg;
    return Nested<CKeyTest>::WindowProc(message, wparam, lparam);
  }
};

// The system control driver served in process, with the journal of its calls.
struct Scm {
  // driver and journal are declared before server, so both exist before the server can call the
  // lambda. Members are destroyed in reverse order, so the server goes first and no request
  // reaches a destroyed driver.
  sim::ScmDriver driver;
  sim::CallJournal journal;
  std::unique_ptr<sim::DeviceServer> server;
  // Each request sent to root/dev/SCM1 is answered by the simulated driver, and the request and
  // its reply are journaled before the reply is returned.
  explicit Scm(const std::filesystem::path& root)
      : server(std::make_unique<sim::DeviceServer>((root / "dev" / "SCM1").string(),
                                                   [this](const kernel::DeviceRequest& r) {
                                                     kernel::DeviceReply reply = driver.handle(r);
                                                     journal.record(r, reply);
                                                     return reply;
                                                   })) {}
};

class KeyTest : public OmnicheckTest {
 protected:
  // Uses EXPECT because gtest's ASSERT macros only work in functions returning void. Callers
  // therefore ASSERT on the returned pointer again.
  KeyProbe* open() {
    KeyProbe* p = start_dialog<KeyProbe>();
    EXPECT_NE(p, nullptr);
    return p;
  }
  // RegisterWindowMessage returns the same id for the same name, so this matches the message the
  // dialog registered for itself.
  UINT system_msg() { return RegisterWindowMessage(L"RMSG_SYSTEM"); }
  std::vector<int> ticked(KeyProbe* p) {
    std::vector<int> out;
    for (int id : kBoxes)
      if (::IsDlgButtonChecked(p->hwnd, id) == BST_CHECKED) out.push_back(id);
    return out;
  }
  // Signals a named event from a process of its own.
  void signal_from_another_process(const char* name) {
    // The helper exits 0 only if the named event already existed and SetEvent succeeded. A nonzero
    // status fails the test with the helper's stderr.
    const testing_support::ProgramResult r =
        testing_support::run_program(testing_support::helper_path("diagnostics_signal_event"), {name});
    ASSERT_EQ(r.status, 0) << name << r.err;
  }
  void tick_every_box(KeyProbe* p) {
    // The power box is skipped. The report tests show it is never read, so clicking it would
    // change nothing.
    for (int id : kBoxes)
      if (id != IDC_CHECK_POWER) ::PostMessage(::GetDlgItem(p->hwnd, id), BM_CLICK, 0, 0);
    settle();
  }
  // Ends the test with OK or Cancel and checks that the detect thread ended first.
  void end(KeyProbe* p, int id) {
    HWND dlg = p->hwnd;
    // A waiter count of 1 means the detect thread is blocked on the GM event. After the dialog is
    // gone the count must be 0, proving that thread no longer waits.
    HANDLE gm = OpenEvent(EVENT_ALL_ACCESS, FALSE, GM_CHANGE_EVENT_NAME);
    ASSERT_NE(gm, nullptr);
    EXPECT_TRUE(eventually([&] { return kernel::event_waiter_count(gm) == 1; }));
    click(dlg, id);
    ASSERT_TRUE(DialogHarness::window_gone(dlg));
    EXPECT_EQ(kernel::event_waiter_count(gm), 0);
    CloseHandle(gm);
    const char* last = id == IDOK ? "OnOK\r\n" : "OnCancel\r\n";
    // The thread's exit trace must come before the OnOK or OnCancel trace, so the handler ended
    // the thread before finishing.
    size_t stopped = debug_.text().find("Detect thread 2\r\n");
    ASSERT_NE(stopped, std::string::npos);
    EXPECT_LT(stopped, debug_.text().find(last));
  }
};

struct KeyCase {
  const char* name;
  WPARAM wparam;
  LPARAM lparam;
  // 0 means the message must leave every box unticked.
  int box;  // 0: none
};

// Lets gtest print a case by its name instead of as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

// Only wparam 0x65 with an exact lparam ticks a box. 0x20001 ticks nothing, so the low bits are
// not masked off, and 0x70000 maps to no box.
const KeyCase kKeyCases[] = {
    {"home", 0x65, 0x20000, IDC_CHECK_HOME},
    {"call", 0x65, 0x30000, IDC_CHECK_CALL},
    {"emergency", 0x65, 0x40000, IDC_CHECK_EMERGENCY},
    {"measure", 0x65, 0x50000, IDC_CHECK_MEASURE},
    {"volume_up", 0x65, 0x60000, IDC_CHECK_VOLUME_UP},
    {"volume_down", 0x65, 0x80000, IDC_CHECK_VOLUME_DOWN},
    {"key_code_7", 0x65, 0x70000, 0},
    {"low_bits_set", 0x65, 0x20001, 0},
    {"other_wparam", 0x66, 0x20000, 0},
    {"key_up_wparam", 0x64, 0x30000, 0},
};

class KeyMessages : public KeyTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyMessages, TickTheirBoxOnly) {
  const KeyCase& c = GetParam();
  run([&] {
    KeyProbe* p = open();
    ASSERT_NE(p, nullptr);
    ::PostMessage(p->hwnd, system_msg(), c.wparam, c.lparam);
    ::PostMessage(p->hwnd, system_msg(), c.wparam, c.lparam);  // twice: still ticked
    settle();
    EXPECT_EQ(ticked(p), c.box ? std::vector<int>{c.box} : std::vector<int>{});
  });
  char trace[64];
  // %x prints lowercase hex without padding, so the home case expects "Key down 0x65, 0x20000". 64
  // bytes fits the longest case.
  std::snprintf(trace, sizeof trace, "KeyTest] Key down 0x%x, 0x%x\r\n", static_cast<unsigned>(c.wparam),
                static_cast<unsigned>(c.lparam));
  EXPECT_TRUE(debug_.contains(trace)) << trace;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyMessages, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyTest, TheConstructorLeavesNothingUnset) {
  run([&] {
    KeyProbe* p = open();
    ASSERT_NE(p, nullptr);
    // A zero at the first message shows the constructor cleared m_nSystemMsg and registration
    // happens later.
    EXPECT_EQ(p->system_msg_at_first.load(), 0u);
    UINT registered = 0;
    in_ui([&] { registered = p->m_nSystemMsg; });
    EXPECT_EQ(registered, system_msg());
  });
}

// The driver may have created its events before the test (termsim does), or not.
class DetectEvents : public KeyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DetectEvents, SignalsFromAnotherProcessTickTheSwitchBoxes) {
  bool driver_first = GetParam();
  // Auto-reset events created before the dialog opens. They stay open until after run, so the
  // named events outlive the dialog in the driver_first case.
  HANDLE gm = driver_first ? CreateEvent(nullptr, FALSE, FALSE, GM_CHANGE_EVENT_NAME) : nullptr;
  HANDLE smsw = driver_first ? CreateEvent(nullptr, FALSE, FALSE, SMSW_CHANGE_EVENT_NAME) : nullptr;
  run([&] {
    KeyProbe* p = open();
    ASSERT_NE(p, nullptr);
    signal_from_another_process("GMChangeEvent");
    ASSERT_TRUE(eventually([&] { return p->detect_events == 1; }));
    settle();
    // One GM signal ticks only the GM detect box.
    EXPECT_EQ(ticked(p), std::vector<int>{IDC_CHECK_GM_DETECT});
    signal_from_another_process("SMSWChangeEvent");
    ASSERT_TRUE(eventually([&] { return p->detect_events == 2; }));
    // A second GM signal leaves the GM box ticked, so ticking does not toggle, and the SMSW signal
    // has ticked the exhaust box.
    signal_from_another_process("GMChangeEvent");
    ASSERT_TRUE(eventually([&] { return p->detect_events == 3; }));
    settle();
    EXPECT_EQ(ticked(p), (std::vector<int>{IDC_CHECK_EXHAUST, IDC_CHECK_GM_DETECT}));
    // A detect code of no switch ticks nothing.
    ::PostMessage(p->hwnd, WM_DETECT_EVENT, 1000, 3);
    settle();
    EXPECT_EQ(ticked(p).size(), 2u);
    end(p, IDCANCEL);
  });
  // 0x3e8 is 1000, the wparam the detect messages carry, as in the one posted by hand with code 3.
  // Each code is traced as a WM_COMMAND, including the one that ticks nothing.
  for (const char* trace : {"Detect thread 0\r\n", "Detect thread 1\r\n", "KeyTest] WM_COMMAND 0x3e8, 0x1\r\n",
                            "KeyTest] WM_COMMAND 0x3e8, 0x2\r\n", "KeyTest] WM_COMMAND 0x3e8, 0x3\r\n"})
    EXPECT_TRUE(debug_.contains(trace)) << trace;
  // Closed only after run, so the events existed for the dialog's whole life.
  if (gm) CloseHandle(gm);
  if (smsw) CloseHandle(smsw);
}

INSTANTIATE_TEST_SUITE_P(Creation, DetectEvents, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "driver_first" : "test_creates"; });

struct ReportCase {
  const char* name;
  // An empty string means no LED button is pressed.
  const char* led;  // LED verdict presses in order: 'O' OK, 'E' Error
  bool every_box;
  int end_with;
  DWORD report;
  std::vector<std::wstring> lines;
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

// led_error and led_ok_last differ only in order, and their reports show that only the last LED
// press counts. Cancel reports 0 and adds only the cancel line.
const ReportCase kReportCases[] = {
    {"all_passed", "O", true, IDOK, 0x7FF, {L">>정상적으로 동작합니다.", L" "}},
    {"led_error", "OE", true, IDOK, 0x5FB,
     {L">>오류가 발생하였습니다.", L">>오류내용은 아래와 같습니다.", L"    LED 오류.", L" "}},
    {"led_ok_last", "EO", true, IDOK, 0x7FF, {L">>정상적으로 동작합니다.", L" "}},
    {"nothing_pressed", "", false, IDOK, 0x400,
     {L">>오류가 발생하였습니다.", L">>오류내용은 아래와 같습니다.", L"    홈 버튼 오류.", L"    전화 버튼 오류.",
      L"    측정 버튼 오류.", L"    응급 버튼 오류.", L"    Volume UP 오류.", L"    Volume Down 오류.",
      L"    배기 버튼 오류.", L"    혈당계 감지 버튼 오류.", L"    LED 오류.", L" "}},
    {"cancel", "O", true, IDCANCEL, 0, {L">>검사를 취소하였습니다.", L" "}},
};

class KeyReports : public KeyTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(KeyReports, OkTurnsTheBoxesAndTheLedIntoTheReport) {
  const ReportCase& c = GetParam();
  run([&] {
    click_main(IDC_BTN_KEY_TEST);
    HWND dlg = nullptr;
    // The foreground window that is not the main dialog is taken to be the key test dialog.
    ASSERT_TRUE(eventually([&] {
      dlg = ::GetForegroundWindow();
      return dlg && dlg != main_hwnd();
    }));
    if (c.every_box) {
      // Boxes ticked by touch count like those ticked by their key or switch.
      for (int id : {IDC_CHECK_HOME, IDC_CHECK_CALL, IDC_CHECK_MEASURE, IDC_CHECK_EMERGENCY})
        ::PostMessage(::GetDlgItem(dlg, id), BM_CLICK, 0, 0);
      ::PostMessage(dlg, system_msg(), 0x65, 0x60000);
      ::PostMessage(dlg, system_msg(), 0x65, 0x80000);
      ::PostMessage(dlg, WM_DETECT_EVENT, 1000, DETECT_SMSW_CHANGE);
      ::PostMessage(dlg, WM_DETECT_EVENT, 1000, DETECT_GM_CHANGE);
    }
    // The disabled power box is never read.
    ::PostMessage(::GetDlgItem(dlg, IDC_CHECK_POWER), BM_SETCHECK, BST_CHECKED, 0);
    // Clicks in the string's order, so the verdict pressed last is what the report sees.
    for (const char* b = c.led; *b; ++b) click(dlg, *b == 'O' ? IDC_BTN_LED_OK : IDC_BTN_LED_ERROR);
    settle();
    click(dlg, c.end_with);
    ASSERT_TRUE(DialogHarness::window_gone(dlg));
    // Exactly one report per ending, carrying the expected bits as its lparam.
    EXPECT_EQ(main().reports(), (std::vector<Report>{{TEST_KEY, static_cast<LPARAM>(c.report)}}));
    // Header and title lines, followed by the case's own lines.
    std::vector<std::wstring> expected{L"테스트 시작", L"===================================================", L" ",
                                       L"3. Key Test"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(lines(), expected);
  });
  EXPECT_TRUE(debug_.contains(c.end_with == IDOK ? "OnOK\r\n" : "OnCancel\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Ends, KeyReports, ::testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyTest, OkEndsTheDetectThreadBeforeItEnds) {
  run([&] {
    KeyProbe* p = open();
    ASSERT_NE(p, nullptr);
    tick_every_box(p);
    end(p, IDOK);
    // Every box is ticked but no LED verdict is given, and the report equals the led_error case. A
    // missing LED press counts like an LED error.
    EXPECT_EQ(main().reports(), (std::vector<Report>{{TEST_KEY, 0x5FB}}));
  });
}

TEST_F(KeyTest, TheLedBlinksTwiceOneSecondApart) {
  // Served before run, so the driver exists before the dialog first opens it.
  Scm scm(root_.path());
  run([&] {
    KeyProbe* p = open();
    ASSERT_NE(p, nullptr);
    click(p->hwnd, IDC_BTN_LED_START);
    // A key pressed during the blink is handled after it.
    ::PostMessage(p->hwnd, system_msg(), 0x65, 0x20000);
    // Two on/off pairs make four driver calls. Polling the journal avoids assuming how long the
    // blink takes.
    ASSERT_TRUE(eventually([&] { return scm.journal.calls().size() == 4; }));
    settle();
    EXPECT_EQ(ticked(p), std::vector<int>{IDC_CHECK_HOME});
    std::vector<sim::DriverCall> calls = scm.journal.calls();
    const DWORD codes[] = {IOCTL_SCM_LED_ON, IOCTL_SCM_LED_OFF, IOCTL_SCM_LED_ON, IOCTL_SCM_LED_OFF};
    auto step = std::chrono::milliseconds(95);  // 1000 ms at the scale 0.1, less a margin
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(calls[i].code, codes[i]) << i;
      EXPECT_TRUE(calls[i].input.empty()) << i;
      if (i > 0) {
        // Measured between consecutive calls, so each on or off waits at least the step after the
        // previous one.
        EXPECT_GE(calls[i].at - calls[i - 1].at, step) << i;
      }
    }
    // The blink ends with the LED off.
    EXPECT_FALSE(scm.driver.state().led);
  });
  EXPECT_FALSE(debug_.contains("ScmOpenHandle failed!"));
}

TEST_F(KeyTest, WithoutTheDriverTheStartOnlyTraces) {
  run([&] {
    KeyProbe* p = open();
    ASSERT_NE(p, nullptr);
    click(p->hwnd, IDC_BTN_LED_START);
    settle();
    // Without a device at dev/SCM1 the handle cannot be opened. The dialog traces this and stays
    // open.
    EXPECT_TRUE(debug_.contains("ScmOpenHandle failed!\r\n"));
    EXPECT_TRUE(::IsWindow(p->hwnd));
  });
}

TEST_F(KeyTest, AFailedWaitEndsTheDetectThreadAndTheKeysStillTick) {
  // The terminal's table of named events is full: the switch events cannot be made.
  std::vector<HANDLE> fillers;
  // Creates events until CreateEvent fails, so the dialog's own switch events cannot be created.
  // The cap of 10000 stops the loop if creation never fails.
  for (int i = 0;; ++i) {
    HANDLE h = CreateEvent(nullptr, FALSE, FALSE, (L"Filler" + std::to_wstring(i)).c_str());
    if (!h) break;
    fillers.push_back(h);
    ASSERT_LT(i, 10000);
  }
  run([&] {
    KeyProbe* p = open();
    ASSERT_NE(p, nullptr);
    HANDLE thread = nullptr;
    // The thread handle is read on the UI thread, where the dialog stores it.
    in_ui([&] { thread = p->m_hThread; });
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(eventually([&] {
      DWORD code = STILL_ACTIVE;
      // GetExitCodeThread reports STILL_ACTIVE while the thread runs, so code 0 means the thread
      // ended by itself.
      return GetExitCodeThread(thread, &code) && code == 0;
    }));
    ::PostMessage(p->hwnd, system_msg(), 0x65, 0x30000);
    settle();
    EXPECT_EQ(ticked(p), std::vector<int>{IDC_CHECK_CALL});
    HWND dlg = p->hwnd;
    click(dlg, IDOK);
    ASSERT_TRUE(DialogHarness::window_gone(dlg));
    // Only the call box was ticked. The key path works without the detect thread.
    EXPECT_EQ(main().reports(), (std::vector<Report>{{TEST_KEY, 0x402}}));
  });
  // One failed wait, traced, and no other.
  std::string text = debug_.text();
  ASSERT_NE(text.find("Detect thread ffffffff\r\n"), std::string::npos);
  // The failed wait's trace must be the last "Detect thread" line, so no detect trace follows it.
  EXPECT_EQ(text.find("Detect thread ffffffff\r\n"), text.rfind("Detect thread"));
  // Freed after run, so the table stayed full for the dialog's whole life.
  for (HANDLE h : fillers) CloseHandle(h);
}

}  // namespace
