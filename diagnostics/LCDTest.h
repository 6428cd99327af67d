// CLCDTest: the display test. Fills the screen with red, green, blue, white and
// black and then with colour bars, one step every 500 ms; "Error" while a colour
// looks wrong marks it failed, "OK" or "Error" at the colour bars ends the test.
#pragma once

#include "afxwin.h"

#include "omnicheck_resource.h"

#define TIMER_COLOR_STEP 1001
#define COLOR_STEP_PERIOD 500

#define COLOR_STEP_BARS 5

// The bars' colours from left to right (0x00BBGGRR); the single colours of
// steps 0 to 4 are entries 5, 3, 6, 0 and 7.
extern const COLORREF g_colorTable[8];

class CLCDTest : public CDialog {
  DECLARE_DYNAMIC(CLCDTest)

 public:
  explicit CLCDTest(CWnd* pParent = NULL);
  ~CLCDTest() override;

  enum { IDD = IDD_LCD_TEST };

 protected:
  BOOL OnInitDialog() override;

  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnPaint();
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnBnClickedOk();
  afx_msg void OnBnClickedCancel();
  DECLARE_MESSAGE_MAP()

  // Marks the step shown passed or failed and shows the next one for a full period.
  void JudgeStep(BOOL bPassed);

  DWORD m_nResult;
  int m_nColorStep;
};
