// COmnicheckDlg: the diagnostic suite's main dialog. Runs each test dialog from
// its button, lists every report the tests send (WM_TEST_RESULT) in the result
// list, and starts the camera and Bluetooth-module programs of the SD card.
#pragma once

#include "afxwin.h"

#include "TestResult.h"
#include "omnicheck_resource.h"

class COmnicheckDlg : public CDialog {
 public:
  explicit COmnicheckDlg(CWnd* pParent = NULL);
  ~COmnicheckDlg() override;

  enum { IDD = IDD_OMNICHECK_DIALOG };

  void AddResultLine(LPCWSTR pszLine);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;

  // The title lines, then the test's dialog run modally (see the test table).
  void RunTest(UINT nID);

  afx_msg void OnBnClickedLcdTest();
  afx_msg void OnBnClickedTouchTest();
  afx_msg void OnBnClickedKeyTest();
  afx_msg void OnBnClickedSoundTest();
  afx_msg void OnBnClickedUartTest();
  afx_msg void OnBnClickedPowerTest();
  afx_msg void OnBnClickedLanTest();
  afx_msg void OnBnClickedCamera();
  afx_msg void OnBnClickedBtInit();
  afx_msg void OnBnClickedExit();
  DECLARE_MESSAGE_MAP()

  DWORD m_testResult[TEST_COUNT];  // the last report of each test, by test number - 1
  HICON m_hIcon;
};
