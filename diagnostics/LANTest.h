// CLANTest: the wired and wireless LAN test. Each start button runs the SD card's
// FTP test program with the FTP server, user and password of the settings and
// waits for it; the wireless start lights the LED meanwhile. No verdict is kept
// or reported: the operator judges from the FTP test program.
#pragma once

#include "afxwin.h"

#include "omnicheck_resource.h"

#define FTP_PROGRAM_PATH L"\\SDMemory\\Ostrand.exe"

class CLANTest : public CDialog {
  DECLARE_DYNAMIC(CLANTest)

 public:
  explicit CLANTest(CWnd* pParent = NULL);
  ~CLANTest() override;

  enum { IDD = IDD_LAN_TEST };

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;

  afx_msg void OnBnClickedWiredStart();
  afx_msg void OnBnClickedWirelessStart();
  afx_msg void OnBnClickedNothing();
  afx_msg void OnBnClickedOk();
  afx_msg void OnBnClickedCancel();
  DECLARE_MESSAGE_MAP()
};
