// CKeyTest: key and switch messages, DetectThread, the LED blink and the verdict.
#include "KeyTest.h"

#include "DetectEvent.h"
#include "ScmDriver.h"
#include "TestFrame.h"
#include "TestResult.h"

namespace {

// The six key values of "RMSG_SYSTEM" and the box each ticks.
struct KeyBox {
  LPARAM lKey;
  int nID;
};

const KeyBox kKeyBoxes[] = {
    {SYSKEY_HOME, IDC_CHECK_HOME},           {SYSKEY_CALL, IDC_CHECK_CALL},
    {SYSKEY_MEASURE, IDC_CHECK_MEASURE},     {SYSKEY_EMERGENCY, IDC_CHECK_EMERGENCY},
    {SYSKEY_VOLUME_UP, IDC_CHECK_VOLUME_UP}, {SYSKEY_VOLUME_DOWN, IDC_CHECK_VOLUME_DOWN},
};

// "OK" takes each box's bit as 1 << (id - IDC_CHECK_HOME), so the ids follow the
// item bits (the power box's place is the LED's bit; "OK" skips that box).
constexpr bool BoxHasBit(int nID, DWORD bit) { return 1u << (nID - IDC_CHECK_HOME) == bit; }
static_assert(BoxHasBit(IDC_CHECK_HOME, KEY_RESULT_HOME) && BoxHasBit(IDC_CHECK_CALL, KEY_RESULT_CALL) &&
                  BoxHasBit(IDC_CHECK_POWER, KEY_RESULT_LED) && BoxHasBit(IDC_CHECK_MEASURE, KEY_RESULT_MEASURE) &&
                  BoxHasBit(IDC_CHECK_EMERGENCY, KEY_RESULT_EMERGENCY) &&
                  BoxHasBit(IDC_CHECK_VOLUME_UP, KEY_RESULT_VOLUME_UP) &&
                  BoxHasBit(IDC_CHECK_VOLUME_DOWN, KEY_RESULT_VOLUME_DOWN) &&
                  BoxHasBit(IDC_CHECK_EXHAUST, KEY_RESULT_EXHAUST) &&
                  BoxHasBit(IDC_CHECK_GM_DETECT, KEY_RESULT_GM_DETECT),
              "the key boxes' ids follow the key test's result bits");

// The LED blink: each step waits, then makes its call.
const DWORD kBlinkCalls[] = {IOCTL_SCM_LED_ON, IOCTL_SCM_LED_OFF, IOCTL_SCM_LED_ON, IOCTL_SCM_LED_OFF};

}  // namespace

IMPLEMENT_DYNAMIC(CKeyTest, CDialog)

// Every member is set here: WindowProc looks at m_nSystemMsg from the first message on.
CKeyTest::CKeyTest(CWnd* pParent)
    : CDialog(CKeyTest::IDD, pParent),
      m_hThread(NULL),
      m_hGmEvent(NULL),
      m_hSmswEvent(NULL),
      m_hStopEvent(NULL),
      m_nSystemMsg(0),
      m_nResult(0) {}

// A dialog that ended without OK or Cancel must not leave its thread behind.
CKeyTest::~CKeyTest() {
  if (m_hThread != NULL) StopDetectThread();
}

BEGIN_MESSAGE_MAP(CKeyTest, CDialog)
  ON_WM_DESTROY()
  ON_WM_ERASEBKGND()
  ON_WM_PAINT()
  ON_BN_CLICKED(IDOK, &CKeyTest::OnBnClickedOk)
  ON_BN_CLICKED(IDCANCEL, &CKeyTest::OnBnClickedCancel)
  ON_BN_CLICKED(IDC_BTN_LED_START, &CKeyTest::OnBnClickedLedStart)
  ON_BN_CLICKED(IDC_BTN_LED_OK, &CKeyTest::OnBnClickedLedOk)
  ON_BN_CLICKED(IDC_BTN_LED_ERROR, &CKeyTest::OnBnClickedLedError)
END_MESSAGE_MAP()

BOOL CKeyTest::OnInitDialog() {
  CDialog::OnInitDialog();
  SetupTestDialog(this);
  m_nResult = 0;
  m_nSystemMsg = RegisterWindowMessage(L"RMSG_SYSTEM");
  // A driver that created a named event first gives that same event.
  m_hGmEvent = CreateEvent(NULL, FALSE, FALSE, GM_CHANGE_EVENT_NAME);
  m_hSmswEvent = CreateEvent(NULL, FALSE, FALSE, SMSW_CHANGE_EVENT_NAME);
  m_hStopEvent = CreateEvent(NULL, FALSE, FALSE, NULL);
  m_hThread = CreateThread(NULL, 0, &CKeyTest::DetectThread, this, 0, NULL);
  return m_hThread != NULL;
}

DWORD WINAPI CKeyTest::DetectThread(LPVOID pParam) {
  CKeyTest* pDlg = static_cast<CKeyTest*>(pParam);
  const HANDLE hEvents[3] = {pDlg->m_hGmEvent, pDlg->m_hSmswEvent, pDlg->m_hStopEvent};
  static const LPARAM kCodes[2] = {DETECT_GM_CHANGE, DETECT_SMSW_CHANGE};
  return RunDetectLoop(pDlg, hEvents, kCodes, 3, L"Detect thread %x\r\n");
}

LRESULT CKeyTest::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_nSystemMsg != 0 && message == m_nSystemMsg) {
    NKDbgPrintfW(L"KeyTest] Key down 0x%x, 0x%x\r\n", static_cast<UINT>(wParam), static_cast<UINT>(lParam));
    if (wParam == SYSMSG_KEYDOWN) {
      for (const KeyBox& box : kKeyBoxes)
        if (lParam == box.lKey) SendDlgItemMessage(box.nID, BM_SETCHECK, BST_CHECKED);
    }
  } else if (message == WM_DETECT_EVENT) {
    NKDbgPrintfW(L"KeyTest] WM_COMMAND 0x%x, 0x%x\r\n", static_cast<UINT>(wParam), static_cast<UINT>(lParam));
    if (lParam == DETECT_GM_CHANGE)
      SendDlgItemMessage(IDC_CHECK_GM_DETECT, BM_SETCHECK, BST_CHECKED);
    else if (lParam == DETECT_SMSW_CHANGE)
      SendDlgItemMessage(IDC_CHECK_EXHAUST, BM_SETCHECK, BST_CHECKED);
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void CKeyTest::OnPaint() { CPaintDC dc(this); }

void CKeyTest::OnBnClickedLedStart() {
  HANDLE hScm = ScmOpenHandle();
  if (hScm == INVALID_HANDLE_VALUE) {
    NKDbgPrintfW(L"ScmOpenHandle failed!\r\n");
    return;
  }
  for (DWORD dwCode : kBlinkCalls) {
    Sleep(LED_BLINK_STEP);
    DeviceIoControl(hScm, dwCode, NULL, 0, NULL, 0, NULL, NULL);
  }
  CloseHandle(hScm);
}

void CKeyTest::OnBnClickedLedOk() { m_nResult |= KEY_RESULT_LED; }

void CKeyTest::OnBnClickedLedError() { m_nResult &= ~KEY_RESULT_LED; }

void CKeyTest::StopDetectThread() {
  SetEvent(m_hStopEvent);
  WaitForSingleObject(m_hThread, INFINITE);
  CloseHandle(m_hThread);
  CloseHandle(m_hGmEvent);
  CloseHandle(m_hSmswEvent);
  CloseHandle(m_hStopEvent);
  m_hThread = m_hGmEvent = m_hSmswEvent = m_hStopEvent = NULL;
}

void CKeyTest::OnBnClickedOk() {
  for (int nID = IDC_CHECK_HOME; nID <= IDC_CHECK_GM_DETECT; ++nID) {
    if (nID == IDC_CHECK_POWER) continue;
    if (SendDlgItemMessage(nID, BM_GETCHECK) == BST_CHECKED) m_nResult |= 1u << (nID - IDC_CHECK_HOME);
  }
  m_nResult = CompleteTestResult(TEST_KEY, m_nResult);
  SendTestResult(this, TEST_KEY, m_nResult);
  StopDetectThread();
  NKDbgPrintfW(L"OnOK\r\n");
  OnOK();
}

void CKeyTest::OnBnClickedCancel() {
  SendTestResult(this, TEST_KEY, 0);
  StopDetectThread();
  NKDbgPrintfW(L"OnCancel\r\n");
  OnCancel();
}
