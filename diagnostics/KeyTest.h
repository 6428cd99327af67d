// CKeyTest: the key, switch and LED test. Each front or volume key reported by
// "RMSG_SYSTEM", and each signal of the glucose-meter detect switch or the
// rapid-exhaust button (through DetectThread), ticks its check box; the LED is
// blinked twice on request and judged by the operator.
#pragma once

#include "afxwin.h"

#include "TestResult.h"  // the item bits KEY_RESULT_*
#include "omnicheck_resource.h"

#define SYSMSG_KEYDOWN 0x65

#define SYSKEY_HOME 0x20000
#define SYSKEY_CALL 0x30000
#define SYSKEY_EMERGENCY 0x40000
#define SYSKEY_MEASURE 0x50000
#define SYSKEY_VOLUME_UP 0x60000
#define SYSKEY_VOLUME_DOWN 0x80000

#define LED_BLINK_STEP 1000

class CKeyTest : public CDialog {
  DECLARE_DYNAMIC(CKeyTest)

 public:
  explicit CKeyTest(CWnd* pParent = NULL);
  ~CKeyTest() override;

  enum { IDD = IDD_KEY_TEST };

  // Waits on the two driver events and the stop event; posts WM_DETECT_EVENT.
  static DWORD WINAPI DetectThread(LPVOID pParam);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;

  afx_msg void OnPaint();
  afx_msg void OnBnClickedOk();
  afx_msg void OnBnClickedCancel();
  afx_msg void OnBnClickedLedStart();
  afx_msg void OnBnClickedLedOk();
  afx_msg void OnBnClickedLedError();
  DECLARE_MESSAGE_MAP()

  // Sets the stop event, waits for DetectThread's end and closes the handles.
  void StopDetectThread();

  HANDLE m_hThread;
  HANDLE m_hGmEvent;    // DetectThread waits on these three in this order
  HANDLE m_hSmswEvent;
  HANDLE m_hStopEvent;
  UINT m_nSystemMsg;    // "RMSG_SYSTEM"; 0 until OnInitDialog registers it
  DWORD m_nResult;      // the LED bit until "OK" adds the check boxes
};
