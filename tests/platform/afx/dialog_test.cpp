// Dialogs of the class library driven in process: modal loops, ownership, message
// maps, controls, timers, geometry and the rendered screen.
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "afxwin.h"
#include "support/sample_template.h"
#include "temp_root.h"
#include "user/input.h"
#include "user/window.h"
#include "user/view.h"

namespace {

// Both lie in the WM_APP range, so they cannot collide with the system's messages.
constexpr UINT WM_STEP = WM_APP + 1;
constexpr UINT WM_START = WM_APP + 2;
constexpr UINT WM_REPORT = 0xFDB;

// The sample dialog with hooks for the test; posted WM_STEP messages run the
// script's steps in order, after the input posted before them.
class SampleDlg : public CDialog {
 public:
  explicit SampleDlg(UINT id = sample::IDD_SAMPLE, CWnd* parent = nullptr) : CDialog(id, parent) {}
  std::function<void(SampleDlg&)> on_init;
  std::vector<std::function<void(SampleDlg&)>> steps;
  std::vector<UINT> timer_ticks;
  std::vector<CString> events;
  CPoint down, up;
  // Taken in OnInitDialog; the nested test expects null for the top dialog and non-null for the
  // child.
  HWND parent_at_init = nullptr;
  LRESULT last_report = 0;

  void post_step() { PostMessage(WM_STEP); }

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    parent_at_init = ::GetParent(m_hWnd);
    // The script starts once the dialog is up and shown.
    PostMessage(WM_START);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    // Only the sample template has IDC_LIST; the child template has only OK and Cancel, so binding
    // the list there would find no control.
    if (m_nIDTemplate == sample::IDD_SAMPLE) DDX_Control(dx, sample::IDC_LIST, list);
  }
  // Records the call, then lets the base end the dialog with IDOK.
  void OnOK() override {
    events.push_back(L"OnOK");
    CDialog::OnOK();
  }
  // Runs from the message posted in OnInitDialog, so input simulated here is queued behind the
  // dialog's own start-up messages.
  LRESULT OnStart(WPARAM, LPARAM) {
    if (on_init) on_init(*this);
    return 0;
  }
  LRESULT OnStep(WPARAM, LPARAM) {
    // The counter advances on every WM_STEP, so steps run in posting order, and posts beyond the
    // list do nothing.
    size_t i = next_step_++;
    if (i < steps.size()) steps[i](*this);
    return 0;
  }
  LRESULT OnReport(WPARAM w, LPARAM l) {
    // The high word carries w: w = 2 and l = 0x61F give 0x2061F, the value the nested test checks.
    last_report = static_cast<LRESULT>(w * 0x10000 + static_cast<WPARAM>(l));
    return 1;
  }
  afx_msg void OnBnClickedAdd() { events.push_back(L"Add"); }
  afx_msg void OnTimer(UINT_PTR id) { timer_ticks.push_back(static_cast<UINT>(id)); }
  afx_msg void OnLButtonDown(UINT, CPoint p) { down = p; }
  afx_msg void OnLButtonUp(UINT, CPoint p) { up = p; }
  DECLARE_MESSAGE_MAP()

 public:
  CListBox list;

 private:
  size_t next_step_ = 0;
};

BEGIN_MESSAGE_MAP(SampleDlg, CDialog)
  ON_MESSAGE(WM_START, &SampleDlg::OnStart)
  ON_MESSAGE(WM_STEP, &SampleDlg::OnStep)
  ON_MESSAGE(WM_REPORT, &SampleDlg::OnReport)
  ON_BN_CLICKED(sample::IDC_ADD, &SampleDlg::OnBnClickedAdd)
  ON_WM_TIMER()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

class App : public CWinApp {};
App theApp;

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { sample::register_templates(); }
  void TearDown() override { theApp.m_pMainWnd = nullptr; }
  testing_support::TempRoot root_;
};

HWND item(CWnd& dlg, int id) { return ::GetDlgItem(dlg.m_hWnd, id); }

TEST_F(DialogTest, EnterEscapeCloseAndTheCaptionOkEndTheDialog) {
  struct Case {
    const char* name;
    std::function<void(HWND)> input;
    INT_PTR result;
  };
  const Case cases[] = {
      // Enter gives the default button's command: Add, which does not end it,
      // so Escape follows.
      {"escape", [](HWND h) { user::input::key(h, VK_ESCAPE); }, IDCANCEL},
      {"close", [](HWND h) { ::PostMessage(h, WM_CLOSE, 0, 0); }, IDCANCEL},
      {"caption ok", [](HWND h) { user::input::caption_ok(h); }, IDOK},
  };
  // Each case builds a fresh dialog, and its window handle must be null once DoModal has returned.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleDlg dlg;
    dlg.on_init = [&](SampleDlg& d) { c.input(d.m_hWnd); };
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
  }
  SampleDlg dlg;
  dlg.on_init = [](SampleDlg& d) {
    user::input::key(d.m_hWnd, VK_RETURN);
    user::input::key(d.m_hWnd, VK_ESCAPE);
  };
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // Exactly one event, Add, also shows that Enter did not reach OnOK.
  ASSERT_EQ(dlg.events.size(), 1u);
  EXPECT_EQ(dlg.events[0], L"Add");
}

TEST_F(DialogTest, NestedModalDialogIsOwnedByTheMainWindow) {
  SampleDlg main_dlg;
  // Makes the main dialog the owner of the nested one; TearDown clears it again because main_dlg
  // is local to this test.
  theApp.m_pMainWnd = &main_dlg;
  bool owner_disabled = false;
  INT_PTR child_result = 0;
  HWND child_parent = nullptr;
  LRESULT report_seen_before_end = 0;
  // The child's DoModal then runs inside the main dialog's handling of WM_STEP, nested in its
  // modal loop.
  main_dlg.on_init = [&](SampleDlg& d) { d.post_step(); };
  main_dlg.steps.push_back([&](SampleDlg& d) {
    SampleDlg child(sample::IDD_CHILD);
    child.on_init = [&](SampleDlg& c) {
      // Checked from inside the child: the owner must be disabled while the child is modal.
      owner_disabled = !::IsWindowEnabled(d.m_hWnd);
      // A report sent to the parent is handled before SendMessage returns.
      c.GetParent()->SendMessage(WM_REPORT, 2, 0x61F);
      report_seen_before_end = d.last_report;
      user::input::key(c.m_hWnd, VK_RETURN);
    };
    child_result = child.DoModal();
    child_parent = child.parent_at_init;
    // Ends the main dialog only after the child has returned, so main_dlg.DoModal yields 5.
    d.EndDialog(5);
  });
  EXPECT_EQ(main_dlg.DoModal(), 5);
  EXPECT_EQ(main_dlg.parent_at_init, nullptr);
  EXPECT_EQ(child_result, IDOK);  // Enter: the default button, OK
  EXPECT_NE(child_parent, nullptr);
  EXPECT_TRUE(owner_disabled);
  EXPECT_EQ(report_seen_before_end, 0x2061F);
}

TEST_F(DialogTest, ClicksCheckBoxesAndListBox) {
  SampleDlg dlg;
  std::vector<int> checks;
  std::vector<CString> lines;
  int count_after_reset = -1;
  dlg.on_init = [&](SampleDlg& d) {
    HWND check = item(d, sample::IDC_CHECK);
    user::input::click(item(d, sample::IDC_ADD));
    user::input::click(item(d, sample::IDC_DISABLED));  // disabled: ignored
    user::input::click(item(d, sample::IDC_HIDDEN));    // hidden: ignored
    user::input::click(check);
    // Each post_step follows a click, so the check state is read after that click's messages have
    // been handled.
    d.post_step();
    user::input::click(check);
    d.post_step();
    // A touch on the check box toggles it like a click.
    RECT r;
    ::GetWindowRect(check, &r);
    RECT dr;
    ::GetWindowRect(d.m_hWnd, &dr);
    // Screen to client coordinates: subtract the dialog's window origin and the caption height,
    // then add 2 to land inside the box; with the check box at (54, 96) in the client area this
    // gives (56, 98).
    POINT p{r.left - dr.left + 2, r.top - dr.top - user::kCaptionHeight + 2};
    user::input::press(d.m_hWnd, p);
    user::input::release(d.m_hWnd, p);
    d.post_step();
  };
  auto record_check = [&](SampleDlg& d) {
    checks.push_back(static_cast<int>(::SendMessage(item(d, sample::IDC_CHECK), BM_GETCHECK, 0, 0)));
  };
  dlg.steps = {record_check, record_check, [&](SampleDlg& d) {
                 record_check(d);
                 d.list.AddString(L"테스트 시작");
                 d.list.AddString(L"second");
                 // With only two lines, index 5 is out of range and gives LB_ERR; index 1 is
                 // valid.
                 EXPECT_EQ(d.list.SetTopIndex(5), LB_ERR);
                 EXPECT_EQ(d.list.SetTopIndex(1), LB_OKAY);
                 for (int i = 0; i < d.list.GetCount(); ++i) {
                   CString s;
                   d.list.GetText(i, s);
                   lines.push_back(s);
                 }
                 d.list.ResetContent();
                 count_after_reset = d.list.GetCount();
                 d.EndDialog(IDOK);
               }};
  dlg.DoModal();
  EXPECT_EQ(dlg.events, std::vector<CString>{CString(L"Add")});
  EXPECT_EQ(checks, (std::vector<int>{BST_CHECKED, BST_UNCHECKED, BST_CHECKED}));
  EXPECT_EQ(lines, (std::vector<CString>{CString(L"테스트 시작"), CString(L"second")}));
  EXPECT_EQ(count_after_reset, 0);
}

TEST_F(DialogTest, PressAndReleaseReachTheDialogInClientCoordinates) {
  SampleDlg dlg;
  dlg.on_init = [](SampleDlg& d) {
    // Away from every control; the release slides off to another point.
    user::input::press(d.m_hWnd, POINT{70, 200});
    user::input::move(d.m_hWnd, POINT{72, 205});
    user::input::release(d.m_hWnd, POINT{75, 210});
    d.post_step();
  };
  dlg.steps = {[](SampleDlg& d) { d.EndDialog(IDOK); }};
  dlg.DoModal();
  // The move in between changes neither point: down keeps the press point and up gets the release
  // point.
  EXPECT_EQ(dlg.down, CPoint(70, 200));
  EXPECT_EQ(dlg.up, CPoint(75, 210));
}

TEST_F(DialogTest, TimersFireThroughTheQueueAndStopWhenKilled) {
  SampleDlg dlg;
  dlg.on_init = [](SampleDlg& d) {
    d.SetTimer(7, 10);
    d.SetTimer(7, 20);  // the same id restarts, it does not add a second timer
  };
  // After three ticks of 7, kill it and run a slower timer 8 for two ticks.
  struct Watcher {
    static void check(SampleDlg& d) {
      // Every tick not of timer 7 is counted as a tick of timer 8.
      size_t sevens = 0;
      for (UINT t : d.timer_ticks) sevens += t == 7;
      size_t eights = d.timer_ticks.size() - sevens;
      // eights == 0 makes the switch happen only once; after KillTimer(7) no further 7 ticks
      // arrive.
      if (sevens == 3 && eights == 0) {
        d.KillTimer(7);
        d.SetTimer(8, 60);
      }
      // The second tick of 8 ends the dialog, giving {7, 7, 7, 8, 8}.
      if (eights == 2) d.EndDialog(IDOK);
    }
  };
  // Each tick is followed by a check, through a wrapper around OnTimer.
  class TimerDlg : public SampleDlg {
   protected:
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
      // The base runs first, so timer_ticks already holds the new tick when the check reads it.
      LRESULT r = SampleDlg::WindowProc(m, w, l);
      if (m == WM_TIMER) Watcher::check(*this);
      return r;
    }
  } timed;
  // Only on_init is copied from dlg; dlg itself is never shown.
  timed.on_init = dlg.on_init;
  timed.DoModal();
  std::vector<UINT> expected = {7, 7, 7, 8, 8};
  EXPECT_EQ(timed.timer_ticks, expected);
}

TEST_F(DialogTest, TemplateGeometryInDialogUnits) {
  struct Case {
    int id;
    RECT px;  // x*2, y*7/4 rounded, each value on its own
  };
  // IDC_EXIT at 338, 105, 50 x 37 gives x 676 and y 105 * 7/4 = 183.75, rounded to 184, with size
  // 100 x 64.75, rounded to 65.
  const Case cases[] = {
      {sample::IDC_TEXT, {14, 12, 14 + 400, 12 + 70}},
      {sample::IDC_EXIT, {676, 184, 676 + 100, 184 + 65}},
      {sample::IDC_CHECK, {54, 96, 54 + 48, 96 + 18}},
      {sample::IDC_LIST, {440, 12, 440 + 320, 12 + 158}},
  };
  HWND dlg = CreateDialogIndirectParam(nullptr, &sample::sample_template(), nullptr, nullptr, 0);
  ASSERT_NE(dlg, nullptr);
  RECT client;
  ::GetClientRect(dlg, &client);
  // 395 dialog units across times 2.
  EXPECT_EQ(client.right, 790);
  EXPECT_EQ(client.bottom, 261);  // 149 * 1.75 = 260.75
  RECT window;
  ::GetWindowRect(dlg, &window);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    RECT r;
    ASSERT_TRUE(::GetWindowRect(::GetDlgItem(dlg, c.id), &r));
    // Takes off the window origin and the caption, leaving client coordinates comparable to the
    // table.
    OffsetRect(&r, -window.left, -window.top - user::kCaptionHeight);
    EXPECT_TRUE(EqualRect(&r, &c.px)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
  EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dlg, sample::IDC_HIDDEN)));
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg, sample::IDC_DISABLED)));
  // Full screen as the test dialogs do it.
  ::SetWindowPos(dlg, HWND_TOPMOST, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                 SWP_NOMOVE | SWP_SHOWWINDOW);
  ::GetWindowRect(dlg, &window);
  // SWP_NOMOVE keeps the position but the size still changes, to the 1024 x 600 screen the metrics
  // report.
  EXPECT_EQ(window.right - window.left, 1024);
  EXPECT_EQ(window.bottom - window.top, 600);
  ::DestroyWindow(dlg);
}

// Fills the client area with one colour, draws a dashed target, keeps the text.
class PaintDlg : public SampleDlg {
 protected:
  afx_msg void OnPaint() {
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    dc.FillSolidRect(&r, RGB(255, 255, 255));
    CBrush brush(RGB(255, 255, 255));
    CPen pen(PS_DASH, 1, RGB(0, 0, 0));
    // The previous pen and brush are put back before the device context is destroyed.
    CPen* old_pen = dc.SelectObject(&pen);
    CBrush* old_brush = dc.SelectObject(&brush);
    dc.Rectangle(500, 200, 550, 250);
    dc.SelectObject(old_pen);
    dc.SelectObject(old_brush);
    painted = true;
  }
  // Returning TRUE skips a separate erase; OnPaint fills the whole client area itself.
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()

 public:
  bool painted = false;
};

BEGIN_MESSAGE_MAP(PaintDlg, SampleDlg)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

TEST_F(DialogTest, HeadlessScreenshotShowsPaintAndHangulText) {
  PaintDlg dlg;
  QImage shot;
  dlg.on_init = [](SampleDlg& d) { d.post_step(); };
  dlg.steps = {[&](SampleDlg& d) {
    // WM_PAINT is pending behind posted messages; paint it now.
    d.UpdateWindow();
    EXPECT_TRUE(static_cast<PaintDlg&>(d).painted);
    shot = user::view::render(d.m_hWnd);
    d.EndDialog(IDOK);
  }};
  dlg.DoModal();
  ASSERT_FALSE(shot.isNull());
  ASSERT_EQ(shot.width(), 790);
  const int top = user::kCaptionHeight;
  // The painted background and the dashed outline.
  EXPECT_EQ(QColor(shot.pixel(300, top + 150)), QColor(Qt::white));
  // The rectangle's top-left corner, where the first dash starts.
  EXPECT_EQ(QColor(shot.pixel(500, top + 200)), QColor(Qt::black));
  int outline_dark = 0;
  // Counts dark pixels along the 50-pixel top edge; a dashed pen leaves gaps, so the count must
  // fall strictly between 10 and 50.
  for (int x = 500; x < 550; ++x) outline_dark += qGray(shot.pixel(x, top + 200)) < 128;
  EXPECT_GT(outline_dark, 10);
  EXPECT_LT(outline_dark, 50);  // dashed, not solid
  // The Hangul static text (14, 12, 400 x 70) leaves dark pixels in its box.
  int dark = 0;
  // The box of IDC_TEXT from the geometry test, 14..414 by 12..82 below the caption.
  for (int y = top + 12; y < top + 82; ++y)
    for (int x = 14; x < 414; ++x) dark += qGray(shot.pixel(x, y)) < 100;
  EXPECT_GT(dark, 50);
}

TEST_F(DialogTest, RuntimeClassesAndRegions) {
  SampleDlg dlg;
  EXPECT_TRUE(dlg.IsKindOf(RUNTIME_CLASS(CDialog)));
  EXPECT_TRUE(dlg.IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_FALSE(dlg.IsKindOf(RUNTIME_CLASS(CListBox)));
  // SampleDlg declares no runtime class of its own, so it reports the one it inherits from
  // CDialog.
  EXPECT_STREQ(dlg.GetRuntimeClass()->m_lpszClassName, "CDialog");
  CRgn target;
  target.CreateRectRgn(75, 75, 125, 125);
  struct Case {
    int x, y;
    BOOL inside;
  };
  // Right and bottom edges are exclusive: 124 is inside, 125 is outside, and 74 lies left of the
  // region.
  for (auto c : {Case{75, 75, TRUE}, Case{124, 124, TRUE}, Case{125, 100, FALSE}, Case{100, 125, FALSE},
                 Case{74, 100, FALSE}}) {
    EXPECT_EQ(target.PtInRegion(c.x, c.y), c.inside) << c.x << "," << c.y;
  }
}

}  // namespace
