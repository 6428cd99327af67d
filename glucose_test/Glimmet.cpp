/*
 * Starts the glucose-meter test: the application object runs the Glimmet dialog modally, then
 * returns FALSE so the application ends when the dialog closes.
 */
#include "Glimmet.h"

#include "GlimmetDlg.h"

BEGIN_MESSAGE_MAP(CGlimmetApp, CWinApp)
END_MESSAGE_MAP()

CGlimmetApp theApp;

BOOL CGlimmetApp::InitInstance() {
  SetRegistryKey(L"로컬 응용 프로그램 마법사에서 생성된 응용 프로그램");
  CGlimmetDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  return FALSE;
}
