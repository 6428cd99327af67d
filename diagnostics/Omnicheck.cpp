// COmnicheckApp: the one application object; InitInstance runs the main dialog modally.
#include "Omnicheck.h"

#include "OmnicheckDlg.h"

BEGIN_MESSAGE_MAP(COmnicheckApp, CWinApp)
END_MESSAGE_MAP()

COmnicheckApp::COmnicheckApp() {}

COmnicheckApp::~COmnicheckApp() {}

COmnicheckApp theApp;

BOOL COmnicheckApp::InitInstance() {
  SetRegistryKey(_T("로컬 응용 프로그램 마법사에서 생성된 응용 프로그램"));

  COmnicheckDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  return FALSE;
}
