// CTouchTest: the touch screen test. One 50 x 50 pixel target at a time on a white
// screen, four corners and the centre; a target passes when the finger is lifted
// inside it no more than 5 pixels from where it came down. Button 1 reads "Skip"
// (cancel) until the first press and "OK" once the fifth target is pressed.
#pragma once

#include "afxwin.h"

#include "omnicheck_resource.h"

#define TOUCH_TARGET_COUNT 5
#define TOUCH_TARGET_SIZE 50
#define TOUCH_MAX_SLIDE 5

// Top-left corners of the targets in client pixels, whatever the screen size.
extern const POINT g_touchTargets[TOUCH_TARGET_COUNT];

class CTouchTest : public CDialog {
  DECLARE_DYNAMIC(CTouchTest)

 public:
  explicit CTouchTest(CWnd* pParent = NULL);
  ~CTouchTest() override;

  enum { IDD = IDD_TOUCH_TEST };

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;

  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnBnClickedOk();
  DECLARE_MESSAGE_MAP()

  CRgn m_targetRgn[TOUCH_TARGET_COUNT];
  UINT m_nTouchCount;  // releases handled; below 5 also the current target
  DWORD m_nResult;
  CPoint m_ptPress;
};
