// CLANTest: the FTP test program's argument string, the start and the wait, and
// the LED of the wireless case.
#include "LANTest.h"

#include <algorithm>
#include <string>

#include "RunProgram.h"
#include "ScmDriver.h"
#include "Settings.h"
#include "TestFrame.h"

namespace {

// Server, user and password joined by '$', read from the settings at each start.
// The string holds the password: it goes to the program's command line only.
std::wstring FtpArgument() {
  CSuiteSettings settings = CSuiteSettings::Load();
  std::string argument = settings.FtpServer() + "$" + settings.FtpUser() + "$" + settings.FtpPassword();
  std::wstring wide(argument.begin(), argument.end());  // every value is ASCII
  std::fill(argument.begin(), argument.end(), '\0');
  return wide;
}

// The LAN test's particulars of the start and the wait.
class CFtpRun : public CRunProgramSteps {
 public:
  CFtpRun() {
    m_bHideBeforeStart = TRUE;
    m_pszStartFailure = L"Create failure\r\n";
    m_pszEnded = L"Process Killed\r\n";
  }
};

// The wireless start: "SCM1:" held and the LED lit while the program runs.
class CWirelessRun : public CFtpRun {
 public:
  void OnStarted() override {
    m_hScm = ScmOpenHandle();
    if (m_hScm == INVALID_HANDLE_VALUE) {
      NKDbgPrintfW(L"ScmOpenHandle failed!\r\n");
      return;
    }
    DeviceIoControl(m_hScm, IOCTL_SCM_LED_ON, NULL, 1, NULL, 0, NULL, NULL);
  }
  void OnEnded() override {
    if (m_hScm == INVALID_HANDLE_VALUE) return;
    DeviceIoControl(m_hScm, IOCTL_SCM_LED_OFF, NULL, 1, NULL, 0, NULL, NULL);
    CloseHandle(m_hScm);
    m_hScm = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE m_hScm = INVALID_HANDLE_VALUE;
};

void RunFtpProgram(CWnd* pDlg, CRunProgramSteps& steps) {
  std::wstring argument = FtpArgument();
  RunProgramAndWait(pDlg, FTP_PROGRAM_PATH, argument.data(), steps);
  std::fill(argument.begin(), argument.end(), L'\0');
}

}  // namespace

IMPLEMENT_DYNAMIC(CLANTest, CDialog)

CLANTest::CLANTest(CWnd* pParent) : CDialog(CLANTest::IDD, pParent) {}

CLANTest::~CLANTest() {}

// Timer: default handling only (no timer is ever set). The group boxes' OK and
// Error buttons share one handler that does nothing.
BEGIN_MESSAGE_MAP(CLANTest, CDialog)
  ON_WM_TIMER()
  ON_BN_CLICKED(IDC_BTN_WIRED_START, &CLANTest::OnBnClickedWiredStart)
  ON_BN_CLICKED(IDC_BTN_WIRELESS_START, &CLANTest::OnBnClickedWirelessStart)
  ON_BN_CLICKED(IDC_BTN_WIRED_OK, &CLANTest::OnBnClickedNothing)
  ON_BN_CLICKED(IDC_BTN_WIRED_ERROR, &CLANTest::OnBnClickedNothing)
  ON_BN_CLICKED(IDC_BTN_WIRELESS_OK, &CLANTest::OnBnClickedNothing)
  ON_BN_CLICKED(IDC_BTN_WIRELESS_ERROR, &CLANTest::OnBnClickedNothing)
  ON_BN_CLICKED(IDOK, &CLANTest::OnBnClickedOk)
  ON_BN_CLICKED(IDCANCEL, &CLANTest::OnBnClickedCancel)
END_MESSAGE_MAP()

LRESULT CLANTest::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return CDialog::WindowProc(message, wParam, lParam);
}

// Also moved to the screen's top-left corner.
BOOL CLANTest::OnInitDialog() {
  CDialog::OnInitDialog();
  SetupTestDialog(this, SWP_SHOWWINDOW);
  return TRUE;
}

void CLANTest::OnBnClickedWiredStart() {
  CFtpRun run;
  RunFtpProgram(this, run);
}

void CLANTest::OnBnClickedWirelessStart() {
  CWirelessRun run;
  RunFtpProgram(this, run);
}

void CLANTest::OnBnClickedNothing() {}

void CLANTest::OnBnClickedOk() { OnOK(); }

void CLANTest::OnBnClickedCancel() { OnCancel(); }
