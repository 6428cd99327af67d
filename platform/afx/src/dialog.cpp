// CDialog: creation from the program's templates, the modal loop and data exchange.
#include "afxwin.h"
#include "user/dialog_template.h"
#include "user/hooks.h"

// Builds dialogs from templates found by id, installing a creation hook around
// CreateDialogIndirectParam so the new window is subclassed to this CDialog and its messages reach
// the message map. DoModal disables an enabled owner and runs the modal loop until EndDialog. It
// then restores and activates the owner and destroys the window; Create makes a modeless dialog
// the same way. OnOK ends the dialog only when UpdateData(TRUE) succeeds, and DDX_Text copies text
// to or from the control according to the save flag.
IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

namespace {

void attach_dialog(HWND hwnd, void* context) { static_cast<CDialog*>(context)->SubclassWindow(hwnd); }

}  // namespace

CDialog::CDialog(UINT template_id, CWnd* parent) : m_nIDTemplate(template_id), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
  Default();
  return OnInitDialog();
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

// The owner of a modal dialog: its parent's top-level window, or else the
// application's main window.
HWND CDialog::PreModal() {
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  if (!owner) {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd && app->m_pMainWnd != this) owner = app->m_pMainWnd->m_hWnd;
  }
  while (owner && (::GetWindowLong(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
  return owner;
}

INT_PTR CDialog::DoModal() {
  const user::DialogTemplate* t = user::find_dialog_template(static_cast<int>(m_nIDTemplate));
  if (!t) {
    TRACE(L"CDialog::DoModal: no dialog template %d\r\n", static_cast<int>(m_nIDTemplate));
    return -1;
  }
  HWND owner = PreModal();
  // Only an owner that was enabled is re-enabled afterwards, so one disabled by an outer modal
  // dialog stays disabled.
  bool reenable = owner && ::IsWindowEnabled(owner);
  if (reenable) ::EnableWindow(owner, FALSE);
  user::set_creation_hook(&attach_dialog, this);
  HWND hwnd = CreateDialogIndirectParam(AfxGetInstanceHandle(), t, owner, nullptr, 0);
  // Cleared at once so that later windows are not attached to this dialog.
  user::set_creation_hook(nullptr, nullptr);
  INT_PTR result = -1;
  if (hwnd && ::IsWindow(hwnd)) {
    ::ShowWindow(hwnd, SW_SHOW);
    result = user::run_modal_loop(hwnd);
  }
  if (reenable) ::EnableWindow(owner, TRUE);
  if (owner) ::SetActiveWindow(owner);
  // m_hWnd is already null if WM_NCDESTROY detached the object, so the window is not destroyed
  // twice.
  if (m_hWnd) {
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
    DestroyWindow();
  }
  return result;
}

BOOL CDialog::Create(UINT template_id, CWnd* parent) {
  m_nIDTemplate = template_id;
  m_pParentWnd = parent;
  const user::DialogTemplate* t = user::find_dialog_template(static_cast<int>(template_id));
  if (!t) return FALSE;
  user::set_creation_hook(&attach_dialog, this);
  HWND hwnd = CreateDialogIndirectParam(AfxGetInstanceHandle(), t, parent ? parent->m_hWnd : nullptr, nullptr, 0);
  user::set_creation_hook(nullptr, nullptr);
  return hwnd != nullptr;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (control.m_hWnd || !dx || !dx->m_pDlgWnd) return;
  if (!control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd))
    TRACE(L"DDX_Control: no control %d\r\n", id);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  if (!dx || !dx->m_pDlgWnd) return;
  if (dx->m_bSaveAndValidate)
    dx->m_pDlgWnd->GetDlgItemText(id, value);
  else
    dx->m_pDlgWnd->SetDlgItemText(id, value);
}
