// CPowerBacklightTest: the external power, LED and backlight test. AcDetectThread
// turns the power events of the platform's drivers into texts; "밝게" and "어둡게"
// step the backlight through "PWM1:"; the operator judges each of the three items.
#pragma once

#include "afxwin.h"

#include "TestResult.h"  // the item bits POWER_RESULT_*
#include "omnicheck_resource.h"

class CPowerBacklightTest : public CDialog {
  DECLARE_DYNAMIC(CPowerBacklightTest)

 public:
  explicit CPowerBacklightTest(CWnd* pParent = NULL);
  ~CPowerBacklightTest() override;

  enum { IDD = IDD_POWER_TEST };

  // Waits on the three power events and the stop event; posts WM_DETECT_EVENT.
  static DWORD WINAPI AcDetectThread(LPVOID pParam);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;

  afx_msg void OnDestroy();
  afx_msg void OnBnClickedOk();
  afx_msg void OnBnClickedCancel();
  afx_msg void OnBnClickedBrighter();
  afx_msg void OnBnClickedDarker();
  afx_msg void OnBnClickedPowerOk();
  afx_msg void OnBnClickedPowerError();
  afx_msg void OnBnClickedBacklightOk();
  afx_msg void OnBnClickedBacklightError();
  afx_msg void OnBnClickedLedOk();
  afx_msg void OnBnClickedLedError();
  DECLARE_MESSAGE_MAP()

  // Sends the level to the driver when it is open, then shows it in 1050.
  void SetLevel(int nLevel);
  // Sets the stop event, waits for AcDetectThread's end and closes the handles.
  void StopDetectThread();

  int m_nLevel;            // 2 (darkest) to 31 (brightest)
  HANDLE m_hPwm;           // "PWM1:", or INVALID_HANDLE_VALUE
  HANDLE m_hThread;
  HANDLE m_hAcOnEvent;     // AcDetectThread waits on these four in this order
  HANDLE m_hAcOffEvent;
  HANDLE m_hBatteryEvent;
  HANDLE m_hStopEvent;
  DWORD m_nResult;
};
