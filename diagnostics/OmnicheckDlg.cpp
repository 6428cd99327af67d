// COmnicheckDlg: the test buttons, the result list and the report decoding.
#include "OmnicheckDlg.h"

#include <string.h>

#include "KeyTest.h"
#include "LANTest.h"
#include "LCDTest.h"
#include "PowerBacklightTest.h"
#include "RunProgram.h"
#include "SoundTest.h"
#include "TouchTest.h"
#include "UARTTest.h"

namespace {

// AddResultLine empties the list when it already holds more than 500 lines: at 501 lines, the next
// add starts over with just that line.
const int kMaxResultLines = 500;

// Each press builds a fresh dialog and returns only when it closes, so RunTest shows the main
// dialog again after the test ends.
template <class TDialog>
void RunDialog() {
  TDialog dlg;
  dlg.DoModal();
}

// One test button: its title lines, the dialog it runs, and whether the main
// dialog is hidden while that dialog runs.
struct TestButton {
  UINT nID;
  LPCWSTR pszTitle;
  void (*pfnRun)();
  BOOL bHideMain;
};

// RunTest picks the row whose nID matches the pressed button; only the LAN test hides the main
// dialog while it runs.
const TestButton kTestButtons[] = {
    {IDC_BTN_LCD_TEST, L"1. LCD Test", &RunDialog<CLCDTest>, FALSE},
    {IDC_BTN_TOUCH_TEST, L"2. Touch Test", &RunDialog<CTouchTest>, FALSE},
    {IDC_BTN_KEY_TEST, L"3. Key Test", &RunDialog<CKeyTest>, FALSE},
    {IDC_BTN_SOUND_TEST, L"4. Sound Test", &RunDialog<CSoundTest>, FALSE},
    {IDC_BTN_UART_TEST, L"5. UART, USB, SD Test", &RunDialog<CUARTTest>, FALSE},
    {IDC_BTN_POWER_TEST, L"6. Power && Backlight Test", &RunDialog<CPowerBacklightTest>, FALSE},
    {IDC_BTN_LAN_TEST, L"8. LAN Test", &RunDialog<CLANTest>, TRUE},
};

}  // namespace

// m_testResult holds the last reported result of each test, indexed by test number minus one.
COmnicheckDlg::COmnicheckDlg(CWnd* pParent) : CDialog(COmnicheckDlg::IDD, pParent) {
  m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
  memset(m_testResult, 0, sizeof(m_testResult));
}

COmnicheckDlg::~COmnicheckDlg() {}

BEGIN_MESSAGE_MAP(COmnicheckDlg, CDialog)
  ON_WM_DESTROY()
  ON_WM_COPYDATA()
  ON_BN_CLICKED(IDC_BTN_LCD_TEST, &COmnicheckDlg::OnBnClickedLcdTest)
  ON_BN_CLICKED(IDC_BTN_TOUCH_TEST, &COmnicheckDlg::OnBnClickedTouchTest)
  ON_BN_CLICKED(IDC_BTN_KEY_TEST, &COmnicheckDlg::OnBnClickedKeyTest)
  ON_BN_CLICKED(IDC_BTN_SOUND_TEST, &COmnicheckDlg::OnBnClickedSoundTest)
  ON_BN_CLICKED(IDC_BTN_UART_TEST, &COmnicheckDlg::OnBnClickedUartTest)
  ON_BN_CLICKED(IDC_BTN_POWER_TEST, &COmnicheckDlg::OnBnClickedPowerTest)
  ON_BN_CLICKED(IDC_BTN_LAN_TEST, &COmnicheckDlg::OnBnClickedLanTest)
  ON_BN_CLICKED(IDC_BTN_CAMERA, &COmnicheckDlg::OnBnClickedCamera)
  ON_BN_CLICKED(IDC_BTN_BT_INIT, &COmnicheckDlg::OnBnClickedBtInit)
  ON_BN_CLICKED(IDC_BTN_EXIT, &COmnicheckDlg::OnBnClickedExit)
END_MESSAGE_MAP()

BOOL COmnicheckDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  // Topmost and sized to the whole screen; SWP_NOMOVE keeps the dialog's current position.
  SetWindowPos(&CWnd::wndTopMost, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
               SWP_NOMOVE | SWP_SHOWWINDOW);
  memset(m_testResult, 0, sizeof(m_testResult));
  AddResultLine(L"테스트 시작");
  AddResultLine(L"===================================================");
  return TRUE;
}

void COmnicheckDlg::AddResultLine(LPCWSTR pszLine) {
  if (SendDlgItemMessage(IDC_LIST_RESULT, LB_GETCOUNT) > kMaxResultLines)
    SendDlgItemMessage(IDC_LIST_RESULT, LB_RESETCONTENT);
  SendDlgItemMessage(IDC_LIST_RESULT, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pszLine));
  LRESULT nCount = SendDlgItemMessage(IDC_LIST_RESULT, LB_GETCOUNT);
  // Scrolls so the newest line, at index count - 1, is the top visible one, or as close to it as
  // the list allows.
  SendDlgItemMessage(IDC_LIST_RESULT, LB_SETTOPINDEX, static_cast<WPARAM>(nCount - 1));
}

LRESULT COmnicheckDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TEST_RESULT) {
    NKDbgPrintfW(L"WindowProc message: 0x%x wParam : 0x%x, lParam : 0x%x\r\n", message,
                 static_cast<UINT>(wParam), static_cast<UINT>(lParam));
    // Test numbers run from 1 to TEST_COUNT; a number outside that range is not stored but is
    // still decoded into the list.
    if (wParam >= 1 && wParam <= TEST_COUNT) m_testResult[wParam - 1] = static_cast<DWORD>(lParam);
    for (const CString& line : DecodeTestResult(wParam, lParam)) AddResultLine(line);
  }
  // The result message still goes on to the default handling after it is decoded.
  return CDialog::WindowProc(message, wParam, lParam);
}

// An nID with no row in kTestButtons adds nothing and runs nothing.
void COmnicheckDlg::RunTest(UINT nID) {
  for (const TestButton& button : kTestButtons) {
    if (button.nID != nID) continue;
    // A blank line and the test's title come before whatever the test then reports through
    // WM_TEST_RESULT.
    AddResultLine(L" ");
    AddResultLine(button.pszTitle);
    if (button.bHideMain) ShowWindow(SW_HIDE);
    button.pfnRun();
    if (button.bHideMain) ShowWindow(SW_SHOW);
    return;
  }
}

void COmnicheckDlg::OnBnClickedLcdTest() { RunTest(IDC_BTN_LCD_TEST); }

void COmnicheckDlg::OnBnClickedTouchTest() { RunTest(IDC_BTN_TOUCH_TEST); }

void COmnicheckDlg::OnBnClickedKeyTest() { RunTest(IDC_BTN_KEY_TEST); }

void COmnicheckDlg::OnBnClickedSoundTest() { RunTest(IDC_BTN_SOUND_TEST); }

void COmnicheckDlg::OnBnClickedUartTest() { RunTest(IDC_BTN_UART_TEST); }

void COmnicheckDlg::OnBnClickedPowerTest() { RunTest(IDC_BTN_POWER_TEST); }

void COmnicheckDlg::OnBnClickedLanTest() { RunTest(IDC_BTN_LAN_TEST); }

// The camera and Bluetooth buttons run SD card programs and wait for them without adding any line
// to the list.
void COmnicheckDlg::OnBnClickedCamera() {
  RunProgramAndWait(this, L"\\SDMemory\\Lumivex.exe", NULL, L"Lumivex");
}

void COmnicheckDlg::OnBnClickedBtInit() { RunProgramAndWait(this, L"\\SDMemory\\Tandrel\\Brelwick.exe"); }

// Ends the modal main dialog; InitInstance then returns FALSE and the application ends.
void COmnicheckDlg::OnBnClickedExit() { EndDialog(1); }
