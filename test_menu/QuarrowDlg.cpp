// CQuarrowDlg: shell programs ended in OnInitDialog, test programs started by path.
#include "QuarrowDlg.h"

#include <string.h>

namespace {

// The terminal's shell programs, in the order they are ended, and the pause that
// follows each.
struct ShellProgram {
  LPCWSTR pszExeName;
  DWORD dwPauseAfter;
};

// Programs are ended in array order; only the first two are followed by a one-second pause before
// the next is ended.
const ShellProgram kShellPrograms[] = {
    {L"Dovrane.exe", 1000}, {L"Kessmire.exe", 1000}, {L"Tolvarin.exe", 0},
    {L"Miradock.exe", 0},   {L"Pellow.exe", 0},      {L"Quenmoor.exe", 0},
};

// After each failed attempt the dialog pauses one second, and it gives up after ten retries.
const DWORD kRetryPause = 1000;
const int kMaxRetries = 10;

}  // namespace

CQuarrowDlg::CQuarrowDlg(CWnd* pParent) : CDialog(CQuarrowDlg::IDD, pParent) {
  m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

CQuarrowDlg::~CQuarrowDlg() {}

void CQuarrowDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

BEGIN_MESSAGE_MAP(CQuarrowDlg, CDialog)
  ON_BN_CLICKED(IDC_BUTTON_BASIC, &CQuarrowDlg::OnBnClickedBasicTest)
  ON_BN_CLICKED(IDC_BUTTON_BLUETOOTH, &CQuarrowDlg::OnBnClickedBluetoothTest)
  ON_BN_CLICKED(IDC_BUTTON_GLUCOSE, &CQuarrowDlg::OnBnClickedGlucoseTest)
  ON_BN_CLICKED(IDC_BUTTON_PRESSURE, &CQuarrowDlg::OnBnClickedPressureTest)
  ON_BN_CLICKED(IDC_BUTTON_EXIT, &CQuarrowDlg::OnBnClickedExit)
END_MESSAGE_MAP()

BOOL CQuarrowDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  // One object serves every name, since KillProcessByName takes a fresh snapshot on each call.
  CProcessSnapshot* pSnapshot = new CProcessSnapshot();
  for (const ShellProgram& program : kShellPrograms) {
    CloseProgramWithRetry(pSnapshot, program.pszExeName);
    if (program.dwPauseAfter) Sleep(program.dwPauseAfter);
  }
  delete pSnapshot;
  return TRUE;
}

void CQuarrowDlg::CloseProgramWithRetry(CProcessSnapshot* pSnapshot, LPCWSTR pszExeName) {
  int nRetry = 0;
  for (;;) {
    if (pSnapshot->KillProcessByName(pszExeName)) return;
    DWORD dwError = GetLastError();
    Sleep(kRetryPause);
    ++nRetry;
    // Only ERROR_BUSY is retried. A name with no running process fails with another error and
    // costs one pause. A busy program gets at most eleven attempts: nRetry reaches 11 after the
    // eleventh failure.
    if (nRetry > kMaxRetries || dwError != ERROR_BUSY) return;
  }
}

void CQuarrowDlg::StartProgram(LPCWSTR pszPath, LPWSTR pszCommandLine) {
  PROCESS_INFORMATION pi;
  memset(&pi, 0, sizeof(pi));
  // The program is not waited for; closing its handles at once leaves it running on its own.
  CreateProcess(pszPath, pszCommandLine, NULL, NULL, FALSE, INHERIT_CALLER_PRIORITY, NULL, NULL, NULL, &pi);
  // A start that failed leaves both handles null.
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
}

void CQuarrowDlg::OnBnClickedBasicTest() { StartProgram(L"\\NANDFlash\\Quarrow\\Corvane.exe"); }

void CQuarrowDlg::OnBnClickedBluetoothTest() { StartProgram(L"\\NANDFlash\\Quarrow\\Tandrel.exe"); }

void CQuarrowDlg::OnBnClickedGlucoseTest() { StartProgram(L"\\NANDFlash\\Quarrow\\Glimmet.exe"); }

void CQuarrowDlg::OnBnClickedPressureTest() { StartProgram(L"\\NANDFlash\\Quarrow\\Presmor.exe"); }

void CQuarrowDlg::OnBnClickedExit() {
  ASSERT(AfxGetApp()->m_pMainWnd != NULL);
  // Closing the main window ends DoModal in InitInstance, which returns FALSE, so the application
  // exits.
  AfxGetApp()->m_pMainWnd->SendMessage(WM_CLOSE);
}
