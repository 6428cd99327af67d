// CQuarrowApp: the one application object; InitInstance runs the menu modally.
#include "Quarrow.h"

#include "QuarrowDlg.h"

BEGIN_MESSAGE_MAP(CQuarrowApp, CWinApp)
END_MESSAGE_MAP()

CQuarrowApp::CQuarrowApp() {}

CQuarrowApp::~CQuarrowApp() {}

CQuarrowApp theApp;

BOOL CQuarrowApp::InitInstance() {
  SetRegistryKey(_T("로컬 응용 프로그램 마법사에서 생성된 응용 프로그램"));

  CQuarrowDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  return FALSE;
}
