// Test-dialog frame: topmost full-screen placement and the report by SendMessage.
#include "TestFrame.h"

#include "TestResult.h"

void SetupTestDialog(CDialog* pDlg, UINT nFlags) {
  pDlg->SetWindowPos(&CWnd::wndTopMost, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                     nFlags);
}

void SendTestResult(CDialog* pDlg, int nTest, DWORD dwReport) {
  CWnd* pParent = pDlg->GetParent();
  if (pParent == NULL) return;
  pParent->SendMessage(WM_TEST_RESULT, static_cast<WPARAM>(nTest), static_cast<LPARAM>(dwReport));
}
