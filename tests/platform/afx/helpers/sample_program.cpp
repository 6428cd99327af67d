// A small dialog program for driving through termctl: a button adds list lines
// and counts clicks in the text, a press and release are reported in the text.
#include "../support/sample_template.h"
#include "afxwin.h"

class CSampleDlg : public CDialog {
 public:
  CSampleDlg() : CDialog(sample::IDD_SAMPLE) {}

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, sample::IDC_TEXT, m_text);
    DDX_Control(dx, sample::IDC_LIST, m_list);
  }
  afx_msg void OnBnClickedAdd() {
    CString line;
    line.Format(L"줄 %d", ++m_clicks);
    m_list.AddString(line);
    m_text.SetWindowText(line);
  }
  // Buttons that take no click: a line would say they got one.
  afx_msg void OnBnClickedHidden() { m_list.AddString(L"Hidden"); }
  afx_msg void OnBnClickedDisabled() { m_list.AddString(L"Off"); }
  afx_msg void OnBnClickedExit() { AfxGetApp()->m_pMainWnd->SendMessage(WM_CLOSE); }
  afx_msg void OnLButtonDown(UINT, CPoint p) { m_down = p; }
  afx_msg void OnLButtonUp(UINT, CPoint p) {
    CString text;
    text.Format(L"%d,%d-%d,%d", m_down.x, m_down.y, p.x, p.y);
    m_text.SetWindowText(text);
  }
  DECLARE_MESSAGE_MAP()

 private:
  CStatic m_text;
  CListBox m_list;
  CPoint m_down;
  int m_clicks = 0;
};

BEGIN_MESSAGE_MAP(CSampleDlg, CDialog)
  ON_BN_CLICKED(sample::IDC_ADD, &CSampleDlg::OnBnClickedAdd)
  ON_BN_CLICKED(sample::IDC_EXIT, &CSampleDlg::OnBnClickedExit)
  ON_BN_CLICKED(sample::IDC_HIDDEN, &CSampleDlg::OnBnClickedHidden)
  ON_BN_CLICKED(sample::IDC_DISABLED, &CSampleDlg::OnBnClickedDisabled)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

class CSampleApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    sample::register_templates();
    SetRegistryKey(L"로컬 응용 프로그램 마법사에서 생성된 응용 프로그램");
    CSampleDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    return FALSE;
  }
};

CSampleApp theApp;
