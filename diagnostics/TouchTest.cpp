// CTouchTest: targets, press and release, and the verdict.
#include "TouchTest.h"

#include <stdlib.h>

#include "TestFrame.h"
#include "TestResult.h"

// These are the targets' top-left corners. Target i is judged into bit 1 << i, matching
// TOUCH_RESULT_TOP_LEFT (0x01) through TOUCH_RESULT_CENTRE (0x10).
const POINT g_touchTargets[TOUCH_TARGET_COUNT] = {
    {75, 75},    // top left
    {75, 525},   // bottom left
    {949, 525},  // bottom right
    {949, 75},   // top right
    {487, 275},  // centre
};

namespace {

// The index of the last target; with the five targets listed it is 4.
const UINT kLastTarget = TOUCH_TARGET_COUNT - 1;

}  // namespace

IMPLEMENT_DYNAMIC(CTouchTest, CDialog)

CTouchTest::CTouchTest(CWnd* pParent) : CDialog(CTouchTest::IDD, pParent), m_nTouchCount(0), m_nResult(0) {}

CTouchTest::~CTouchTest() {}

// Background erase and timer: default handling only (the test uses no timer).
BEGIN_MESSAGE_MAP(CTouchTest, CDialog)
  ON_WM_ERASEBKGND()
  ON_WM_TIMER()
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_BN_CLICKED(IDOK, &CTouchTest::OnBnClickedOk)
END_MESSAGE_MAP()

LRESULT CTouchTest::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CTouchTest::OnInitDialog() {
  CDialog::OnInitDialog();
  SetupTestDialog(this);
  m_nTouchCount = 0;
  m_nResult = 0;
  for (int i = 0; i < TOUCH_TARGET_COUNT; ++i) {
    const POINT& pt = g_touchTargets[i];
    // Each region is the same square of side TOUCH_TARGET_SIZE that OnPaint draws for that target.
    m_targetRgn[i].CreateRectRgn(pt.x, pt.y, pt.x + TOUCH_TARGET_SIZE, pt.y + TOUCH_TARGET_SIZE);
  }
  // The button starts as a skip. Pressed before any touch, the count is below kLastTarget and the
  // report is 0.
  SetDlgItemText(IDOK, L"Skip");
  m_ptPress = CPoint(0, 0);
  return TRUE;
}

void CTouchTest::OnPaint() {
  CPaintDC dc(this);
  CBrush brush;
  CPen pen;
  brush.CreateSolidBrush(RGB(255, 255, 255));
  pen.CreatePen(PS_DASH, 1, RGB(0, 0, 0));
  CBrush* pOldBrush = dc.SelectObject(&brush);
  CPen* pOldPen = dc.SelectObject(&pen);

  CRect rc;
  GetClientRect(&rc);
  dc.FillRect(&rc, &brush);
  // Only the current target is drawn; once every target is done, a repaint shows a plain white
  // screen.
  if (m_nTouchCount < TOUCH_TARGET_COUNT) {
    const POINT& pt = g_touchTargets[m_nTouchCount];
    dc.Rectangle(pt.x, pt.y, pt.x + TOUCH_TARGET_SIZE, pt.y + TOUCH_TARGET_SIZE);
  }

  dc.SelectObject(pOldPen);
  dc.SelectObject(pOldBrush);
  pen.DeleteObject();
  brush.DeleteObject();
}

void CTouchTest::OnLButtonDown(UINT nFlags, CPoint point) {
  // After the last release, every further press and release is ignored.
  if (m_nTouchCount > kLastTarget) return;
  if (m_nTouchCount == 0) {
    // The button is hidden during the touches. It appears again, labelled OK, when the last target
    // is pressed.
    GetDlgItem(IDOK)->ShowWindow(SW_HIDE);
    SetDlgItemText(IDOK, L"OK");
  }
  if (m_nTouchCount == kLastTarget) GetDlgItem(IDOK)->ShowWindow(SW_SHOW);
  m_ptPress = point;
  CDialog::OnLButtonDown(nFlags, point);
}

void CTouchTest::OnLButtonUp(UINT nFlags, CPoint point) {
  if (m_nTouchCount > kLastTarget) return;
  // Example: the third release, at count 2, judges bit 0x04, the bottom right.
  const DWORD dwBit = 1u << m_nTouchCount;
  if (m_targetRgn[m_nTouchCount].PtInRegion(point))
    m_nResult |= dwBit;
  else
    m_nResult &= ~dwBit;
  // A touch that ends inside the target still fails if it slid more than TOUCH_MAX_SLIDE from the
  // press in either axis.
  if (abs(point.x - m_ptPress.x) > TOUCH_MAX_SLIDE || abs(point.y - m_ptPress.y) > TOUCH_MAX_SLIDE)
    m_nResult &= ~dwBit;
  ++m_nTouchCount;
  // There is no repaint after the last target, so its rectangle stays on screen.
  if (m_nTouchCount <= kLastTarget) Invalidate(FALSE);
  CDialog::OnLButtonUp(nFlags, point);
}

void CTouchTest::OnBnClickedOk() {
  // A skip before any touch reports 0, a cancel. After all five touches land in place, 0x1F
  // becomes 0x61F.
  m_nResult = m_nTouchCount < kLastTarget ? 0 : CompleteTestResult(TEST_TOUCH, m_nResult);
  SendTestResult(this, TEST_TOUCH, m_nResult);
  OnOK();
}
