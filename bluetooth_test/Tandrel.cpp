/*
 * Runs the set-up dialog as main window; InitInstance returns FALSE, so the application ends once
 * the dialog closes.
 */
#include "Tandrel.h"

#include "TandrelDlg.h"

BEGIN_MESSAGE_MAP(CTandrelApp, CWinApp)
END_MESSAGE_MAP()

CTandrelApp::CTandrelApp() {}

CTandrelApp::~CTandrelApp() {}

CTandrelApp theApp;

BOOL CTandrelApp::InitInstance() {
  SetRegistryKey(_T("로컬 응용 프로그램 마법사에서 생성된 응용 프로그램"));
  CTandrelDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  return FALSE;
}
