// CQuarrowDlg: the factory test menu. Ends the terminal's shell programs before
// it is shown, then starts the test programs from its buttons without waiting.
#pragma once

#include "afxwin.h"

#include "ProcessSnapshot.h"
#include "quarrow_resource.h"

class CQuarrowDlg : public CDialog {
 public:
  explicit CQuarrowDlg(CWnd* pParent = NULL);
  ~CQuarrowDlg() override;

  enum { IDD = IDD_QUARROW_DIALOG };

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

  void CloseProgramWithRetry(CProcessSnapshot* pSnapshot, LPCWSTR pszExeName);
  void StartProgram(LPCWSTR pszPath, LPWSTR pszCommandLine = NULL);

  afx_msg void OnBnClickedBasicTest();
  afx_msg void OnBnClickedBluetoothTest();
  afx_msg void OnBnClickedGlucoseTest();
  afx_msg void OnBnClickedPressureTest();
  afx_msg void OnBnClickedExit();
  DECLARE_MESSAGE_MAP()

  HICON m_hIcon;
};
