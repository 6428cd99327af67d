/*
 * Runs the test dialog modally as the main window; returning FALSE from InitInstance then ends the
 * application.
 */
#include "Presmor.h"

#include "PresmorDlg.h"

BEGIN_MESSAGE_MAP(CPresmorApp, CWinApp)
END_MESSAGE_MAP()

CPresmorApp::CPresmorApp() {}

CPresmorApp theApp;

BOOL CPresmorApp::InitInstance() {
  SetRegistryKey(_T("로컬 응용 프로그램 마법사에서 생성된 응용 프로그램"));
  CPresmorDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  return FALSE;
}
