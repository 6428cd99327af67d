// CPowerBacklightTest: AcDetectThread, the power texts, the backlight steps and
// the verdict.
#include "PowerBacklightTest.h"

#include "DetectEvent.h"
#include "PwmDriver.h"
#include "ScmDriver.h"
#include "TestFrame.h"
#include "TestResult.h"

namespace {

// What each power event shows: its detect code, trace and text of 1049.
struct PowerText {
  // Matched against the lParam of WM_DETECT_EVENT in WindowProc. The trace goes to the debug
  // output, and the text replaces the power label.
  LPARAM lCode;
  LPCWSTR pszTrace;
  LPCWSTR pszText;
};

// Each code should appear only once. WindowProc applies every matching entry in turn, so a
// repeated code would leave the last matching entry's text on screen.
const PowerText kPowerTexts[] = {
    {DETECT_AC_ON, L"AC On Event\r\n", L"외부전원이 켜졌습니다."},
    {DETECT_AC_OFF, L"AC Off Event\r\n", L"외부전원이 꺼졌습니다."},
    {DETECT_BATTERY_WARNING, L"Gague IC Error Event\r\n", L"배터리에 오류가 발생하였습니다."},
};

}  // namespace

IMPLEMENT_DYNAMIC(CPowerBacklightTest, CDialog)

CPowerBacklightTest::CPowerBacklightTest(CWnd* pParent)
    : CDialog(CPowerBacklightTest::IDD, pParent),
      m_nLevel(PWM_LEVEL_MAX),
      m_hPwm(INVALID_HANDLE_VALUE),
      m_hThread(NULL),
      m_hAcOnEvent(NULL),
      m_hAcOffEvent(NULL),
      m_hBatteryEvent(NULL),
      m_hStopEvent(NULL),
      m_nResult(0) {}

// A dialog whose window was never destroyed must not leave its thread behind.
CPowerBacklightTest::~CPowerBacklightTest() { StopDetectThread(); }

// Timer: default handling only (the test uses no timer).
BEGIN_MESSAGE_MAP(CPowerBacklightTest, CDialog)
  ON_WM_DESTROY()
  ON_WM_TIMER()
  ON_BN_CLICKED(IDOK, &CPowerBacklightTest::OnBnClickedOk)
  ON_BN_CLICKED(IDCANCEL, &CPowerBacklightTest::OnBnClickedCancel)
  ON_BN_CLICKED(IDC_BTN_BRIGHTER, &CPowerBacklightTest::OnBnClickedBrighter)
  ON_BN_CLICKED(IDC_BTN_DARKER, &CPowerBacklightTest::OnBnClickedDarker)
  ON_BN_CLICKED(IDC_BTN_POWER_OK, &CPowerBacklightTest::OnBnClickedPowerOk)
  ON_BN_CLICKED(IDC_BTN_POWER_ERROR, &CPowerBacklightTest::OnBnClickedPowerError)
  ON_BN_CLICKED(IDC_BTN_BACKLIGHT_OK, &CPowerBacklightTest::OnBnClickedBacklightOk)
  ON_BN_CLICKED(IDC_BTN_BACKLIGHT_ERROR, &CPowerBacklightTest::OnBnClickedBacklightError)
  ON_BN_CLICKED(IDC_BTN_POWER_LED_OK, &CPowerBacklightTest::OnBnClickedLedOk)
  ON_BN_CLICKED(IDC_BTN_POWER_LED_ERROR, &CPowerBacklightTest::OnBnClickedLedError)
END_MESSAGE_MAP()

BOOL CPowerBacklightTest::OnInitDialog() {
  CDialog::OnInitDialog();
  SetupTestDialog(this);
  // These fields are reset here as well as in the constructor, so a second DoModal on the same
  // object starts at the brightest level with no item judged. The PWM handle was already closed by
  // OnDestroy.
  m_nLevel = PWM_LEVEL_MAX;
  m_nResult = 0;
  m_hPwm = INVALID_HANDLE_VALUE;
  // A driver that created a named event first gives that same event.
  m_hAcOnEvent = CreateEvent(NULL, FALSE, FALSE, AC_ON_EVENT_NAME);
  m_hAcOffEvent = CreateEvent(NULL, FALSE, FALSE, AC_OFF_EVENT_NAME);
  m_hBatteryEvent = CreateEvent(NULL, FALSE, FALSE, BATTERY_WARNING_EVENT_NAME);
  // The stop event is unnamed and auto-reset. Each SetEvent, from a verdict button or from
  // StopDetectThread, wakes the waiting thread once.
  m_hStopEvent = CreateEvent(NULL, FALSE, FALSE, NULL);
  // The thread starts before the backlight driver is opened, so power events are watched even when
  // PwmOpenHandle fails. Both failures return FALSE, which does not end the dialog, and OnDestroy
  // still stops the thread.
  m_hThread = CreateThread(NULL, 0, &CPowerBacklightTest::AcDetectThread, this, 0, NULL);
  if (m_hThread == NULL) return FALSE;
  m_hPwm = PwmOpenHandle();
  if (m_hPwm == INVALID_HANDLE_VALUE) {
    NKDbgPrintfW(L"PwmOpenHandle failed!\r\n");
    return FALSE;
  }
  // The start level is not sent: 1050 keeps its text until the first step.
  return TRUE;
}

DWORD WINAPI CPowerBacklightTest::AcDetectThread(LPVOID pParam) {
  CPowerBacklightTest* pDlg = static_cast<CPowerBacklightTest*>(pParam);
  // Order matters here. The first three handles line up with kCodes by index, and the stop event
  // comes last with no code of its own.
  const HANDLE hEvents[4] = {pDlg->m_hAcOnEvent, pDlg->m_hAcOffEvent, pDlg->m_hBatteryEvent, pDlg->m_hStopEvent};
  static const LPARAM kCodes[3] = {DETECT_AC_ON, DETECT_AC_OFF, DETECT_BATTERY_WARNING};
  // The count of four includes the stop event, while kCodes holds only three entries.
  return RunDetectLoop(pDlg, hEvents, kCodes, 4, L"\r\n AC Detect thread %x\r\n");
}

LRESULT CPowerBacklightTest::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Every message, including this one after its texts are set, still goes on to
  // CDialog::WindowProc.
  if (message == WM_DETECT_EVENT) {
    for (const PowerText& power : kPowerTexts) {
      if (power.lCode != lParam) continue;
      NKDbgPrintfW(L"%s", power.pszTrace);
      SetDlgItemText(IDC_STATIC_POWER, power.pszText);
    }
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void CPowerBacklightTest::SetLevel(int nLevel) {
  if (m_hPwm != INVALID_HANDLE_VALUE) {
    PwmBacklightInput input;
    // The driver input carries both the level and the level minus one; for example, level 10 is
    // sent as 9 and 10. The reserved field is zeroed.
    input.dwLevelLess1 = static_cast<DWORD>(nLevel - 1);
    input.dwLevel = static_cast<DWORD>(nLevel);
    input.dwReserved = 0;
    DeviceIoControl(m_hPwm, IOCTL_PWM_SET_BACKLIGHT, &input, sizeof(input), NULL, 0, NULL, NULL);
  }
  // The level and its label are updated even when the driver is not open. The buttons then keep
  // stepping and showing a level that the screen does not follow.
  m_nLevel = nLevel;
  CString text;
  text.Format(L"현재 밝기 : %d", nLevel);
  SetDlgItemText(IDC_STATIC_LEVEL, text);
}

void CPowerBacklightTest::OnBnClickedBrighter() {
  // Clamped at PWM_LEVEL_MAX. A press at the top computes MAX + 1, which is over the limit, so
  // SetLevel(MAX) runs again, resending the level and rewriting the label.
  SetLevel(m_nLevel + 1 > PWM_LEVEL_MAX ? PWM_LEVEL_MAX : m_nLevel + 1);
}

void CPowerBacklightTest::OnBnClickedDarker() {
  // Clamped at PWM_LEVEL_MIN in the same way. A press at the bottom resends the lowest level.
  SetLevel(m_nLevel - 1 < PWM_LEVEL_MIN ? PWM_LEVEL_MIN : m_nLevel - 1);
}

// Judging the external power also ends AcDetectThread: 1049 stays as it is.
void CPowerBacklightTest::OnBnClickedPowerOk() {
  // The bit follows the last verdict pressed. A second SetEvent after the thread has ended finds
  // no waiter.
  m_nResult |= POWER_RESULT_EXTERNAL;
  SetEvent(m_hStopEvent);
}

void CPowerBacklightTest::OnBnClickedPowerError() {
  m_nResult &= ~POWER_RESULT_EXTERNAL;
  SetEvent(m_hStopEvent);
}

// The backlight and LED verdicts only set or clear their bits. Nothing is reported until OK.
void CPowerBacklightTest::OnBnClickedBacklightOk() { m_nResult |= POWER_RESULT_BACKLIGHT; }

void CPowerBacklightTest::OnBnClickedBacklightError() { m_nResult &= ~POWER_RESULT_BACKLIGHT; }

void CPowerBacklightTest::OnBnClickedLedOk() { m_nResult |= POWER_RESULT_LED; }

void CPowerBacklightTest::OnBnClickedLedError() { m_nResult &= ~POWER_RESULT_LED; }

void CPowerBacklightTest::OnBnClickedOk() {
  NKDbgPrintfW(L"Power and backlight test %x\r\n", m_nResult);
  // With all three items passed, 0x07 becomes 0x607. With the LED left unjudged, 0x05 becomes
  // 0x405, and the main dialog lists the LED line.
  m_nResult = CompleteTestResult(TEST_POWER, m_nResult);
  NKDbgPrintfW((m_nResult & RESULT_ALL_PASSED) ? L"Power and backlight test : OK\r\n"
                                               : L"Power and backlight test : Error\r\n");
  NKDbgPrintfW(L"\r\n Power and backlight test %x\r\n", m_nResult);
  // The report goes out before OnOK, while the dialog still has its parent window.
  SendTestResult(this, TEST_POWER, m_nResult);
  OnOK();
}

void CPowerBacklightTest::OnBnClickedCancel() {
  m_nResult = 0;
  // DecodeTestResult lists a report of 0 for this test as a cancel.
  SendTestResult(this, TEST_POWER, 0);
  OnCancel();
}

void CPowerBacklightTest::StopDetectThread() {
  if (m_hThread != NULL) {
    // Setting the stop event before the infinite wait is what lets the wait end.
    SetEvent(m_hStopEvent);
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
  }
  // The events are closed only after the thread has finished waiting on them.
  const HANDLE hEvents[4] = {m_hAcOnEvent, m_hAcOffEvent, m_hBatteryEvent, m_hStopEvent};
  for (HANDLE hEvent : hEvents)
    if (hEvent != NULL) CloseHandle(hEvent);
  // Clearing every handle makes a second call do nothing, so the calls from OnDestroy and from the
  // destructor never close a handle twice.
  m_hThread = m_hAcOnEvent = m_hAcOffEvent = m_hBatteryEvent = m_hStopEvent = NULL;
}

void CPowerBacklightTest::OnDestroy() {
  CDialog::OnDestroy();
  // The PWM handle is closed after the thread has stopped. It is reset so that a reused object's
  // OnInitDialog starts without it.
  StopDetectThread();
  if (m_hPwm != INVALID_HANDLE_VALUE) {
    CloseHandle(m_hPwm);
    m_hPwm = INVALID_HANDLE_VALUE;
  }
}
