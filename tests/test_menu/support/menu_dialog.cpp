/*
 * Drives the menu dialog through a scripted list of steps. OnInitDialog posts the first WM_STEP,
 * and each OnStep runs the next step; a following step runs only when next_step posts again.
 */
#include "support/menu_dialog.h"

namespace menu_testing {

namespace {

constexpr UINT WM_STEP = WM_APP + 1;

class TestApp : public CWinApp {};
TestApp test_app;

}  // namespace

BEGIN_MESSAGE_MAP(MenuDlg, CQuarrowDlg)
  ON_MESSAGE(WM_STEP, &MenuDlg::OnStep)
END_MESSAGE_MAP()

BOOL MenuDlg::OnInitDialog() {
  const BOOL result = CQuarrowDlg::OnInitDialog();
  next_step();
  return result;
}

void MenuDlg::next_step() { PostMessage(WM_STEP); }

LRESULT MenuDlg::OnStep(WPARAM, LPARAM) {
  // next_ advances even past the end, so extra posts do nothing.
  const size_t i = next_++;
  if (i < steps.size()) steps[i](*this);
  return 0;
}

INT_PTR run_menu(MenuDlg& dlg) {
  // The dialog is the application's main window only while DoModal runs.
  test_app.m_pMainWnd = &dlg;
  const INT_PTR result = dlg.DoModal();
  test_app.m_pMainWnd = nullptr;
  return result;
}

}  // namespace menu_testing
