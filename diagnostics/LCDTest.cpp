// CLCDTest: the colour steps, the colour bars and the verdict.
#include "LCDTest.h"

#include "TestFrame.h"
#include "TestResult.h"

const COLORREF g_colorTable[8] = {
    0xFFFFFF,  // white
    0x00FFFF,  // yellow
    0xFFFF00,  // cyan
    0x00FF00,  // green
    0xFF00FF,  // magenta
    0x0000FF,  // red
    0xFF0000,  // blue
    0x000000,  // black
};

namespace {

// Entries of g_colorTable shown by steps 0 to 4: red, green, blue, white, black.
const int kStepColor[COLOR_STEP_BARS] = {5, 3, 6, 0, 7};

const int kBarCount = 8;
// Eight bars of 128 pixels span 1024 pixels from the left edge, whatever the client width.
const int kBarWidth = 128;

}  // namespace

IMPLEMENT_DYNAMIC(CLCDTest, CDialog)

CLCDTest::CLCDTest(CWnd* pParent) : CDialog(CLCDTest::IDD, pParent), m_nResult(0), m_nColorStep(0) {}

CLCDTest::~CLCDTest() {}

BEGIN_MESSAGE_MAP(CLCDTest, CDialog)
  ON_WM_DESTROY()
  ON_WM_ERASEBKGND()
  ON_WM_PAINT()
  ON_WM_TIMER()
  ON_BN_CLICKED(IDOK, &CLCDTest::OnBnClickedOk)
  ON_BN_CLICKED(IDCANCEL, &CLCDTest::OnBnClickedCancel)
END_MESSAGE_MAP()

BOOL CLCDTest::OnInitDialog() {
  CDialog::OnInitDialog();
  SetupTestDialog(this);
  m_nResult = 0;
  m_nColorStep = 0;
  SetTimer(TIMER_COLOR_STEP, COLOR_STEP_PERIOD);
  return TRUE;
}

// No erase: OnPaint fills the area itself, so each Invalidate(FALSE) repaints with no background
// fill between colours.
BOOL CLCDTest::OnEraseBkgnd(CDC*) { return TRUE; }

void CLCDTest::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  if (m_nColorStep < COLOR_STEP_BARS) {
    dc.FillSolidRect(&rc, g_colorTable[kStepColor[m_nColorStep]]);
    return;
  }
  // With a client height of 600, nHalf is 300: rows 0 to 299 get entry k and rows 300 to 599 get
  // entry 7 - k, so white sits above black at the left.
  const int nHalf = rc.Height() / 2;
  for (int k = 0; k < kBarCount; ++k) {
    dc.FillSolidRect(kBarWidth * k, 0, kBarWidth, nHalf, g_colorTable[k]);
    dc.FillSolidRect(kBarWidth * k, nHalf, kBarWidth, nHalf, g_colorTable[kBarCount - 1 - k]);
  }
}

void CLCDTest::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent == TIMER_COLOR_STEP) {
    if (m_nColorStep == COLOR_STEP_BARS) {
      // The bars stay for a second period; red is shown only when the test opens.
      m_nColorStep = 0;
    } else {
      // A step the timer passes without a press is marked passed: while step 2 is shown, a tick
      // sets bit 2 and shows step 3.
      m_nResult |= 1u << m_nColorStep;
      ++m_nColorStep;
      Invalidate(FALSE);
    }
  }
  CDialog::OnTimer(nIDEvent);
}

void CLCDTest::JudgeStep(BOOL bPassed) {
  // The timer restarts so the next step gets a full 500 ms; a judgement at step 4 moves on to the
  // bars.
  KillTimer(TIMER_COLOR_STEP);
  if (bPassed)
    m_nResult |= 1u << m_nColorStep;
  else
    m_nResult &= ~(1u << m_nColorStep);
  ++m_nColorStep;
  Invalidate(FALSE);
  SetTimer(TIMER_COLOR_STEP, COLOR_STEP_PERIOD);
}

void CLCDTest::OnBnClickedOk() {
  if (m_nColorStep < COLOR_STEP_BARS) {
    JudgeStep(TRUE);
    return;
  }
  m_nResult = CompleteTestResult(TEST_LCD, m_nResult | LCD_RESULT_COLOR_BARS);
  SendTestResult(this, TEST_LCD, m_nResult);
  OnOK();
}

void CLCDTest::OnBnClickedCancel() {
  // Before the bars, Error judges the shown step failed and keeps the dialog open; at the bars it
  // clears the bars bit and reports.
  if (m_nColorStep < COLOR_STEP_BARS) {
    JudgeStep(FALSE);
    return;
  }
  m_nResult = CompleteTestResult(TEST_LCD, m_nResult & ~LCD_RESULT_COLOR_BARS);
  SendTestResult(this, TEST_LCD, m_nResult);
  OnCancel();
}
