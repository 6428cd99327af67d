// The touch target test: press and release per target, the button's caption and
// visibility through the six states, the reports and the drawn target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestResult.h"
#include "TouchTest.h"
#include "support/main_dialog.h"

namespace {

using namespace omnicheck_testing;

// Compared with the COLORREF that GetPixel returns: the surface should be white everywhere except
// the black outline of the current target.
constexpr COLORREF kWhite = 0xFFFFFF, kBlack = 0x000000;

// Counts what the dialog handled, through the `after` hook that Nested calls once the dialog has
// processed each message; the counters are atomic because the test polls them while messages are
// being handled.
class TouchProbe : public Nested<CTouchTest> {
 public:
  using CTouchTest::m_nResult;
  using CTouchTest::m_nTouchCount;
  std::atomic<int> paints{0};
  std::atomic<int> touches_handled{0};  // presses and releases that reached the dialog
  TouchProbe() {
    after = [](Nested<CTouchTest>& self, UINT message, WPARAM, LPARAM) {
      // The hook receives the Nested base, so it casts back to reach the counters.
      auto& p = static_cast<TouchProbe&>(self);
      if (message == WM_PAINT) ++p.paints;
      if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) ++p.touches_handled;
    };
  }
};

// Targets span 50 by 50 pixels from their corner (drawn uses +50), so +25 is the centre; a target
// at (0, 0) gives (25, 25).
POINT middle(int target) {
  return POINT{g_touchTargets[target].x + 25, g_touchTargets[target].y + 25};
}

class TouchTest : public OmnicheckTest {
 protected:
  TouchProbe* open() {
    TouchProbe* p = start_dialog<TouchProbe>();
    // EXPECT rather than ASSERT, because gtest's ASSERT only works in void functions; callers
    // ASSERT on the pointer themselves.
    EXPECT_NE(p, nullptr);
    return p;
  }
  void touch(TouchProbe* p, POINT down, POINT up) {
    press(p->hwnd, down);
    release(p->hwnd, up);
    // Lets the dialog handle both messages before the next touch or check.
    settle();
  }
  // Button 1 as the operator sees it: its caption, and whether it is shown.
  std::pair<std::wstring, bool> button(TouchProbe* p) {
    HWND b = ::GetDlgItem(p->hwnd, IDOK);
    // Captions longer than 31 characters would come back cut short.
    wchar_t text[32] = {};
    ::GetWindowText(b, text, 32);
    return {text, ::IsWindowVisible(b) != FALSE};
  }
  // The black pixels of the surface, outside and on the outline of target t (-1: none).
  struct Drawn {
    int outline_black = 0;
    int stray_black = 0;
    int non_white_inside = 0;
  };
  // Scans a 1024 by 600 surface on the user-interface thread. A solid 50 by 50 outline has 196
  // pixels (4 × 50 − 4). Note that stray_black counts every non-white pixel off the outline, not
  // only black ones.
  Drawn drawn(TouchProbe* p, int t) {
    Drawn d;
    in_ui([&] {
      HDC dc = ::GetDC(p->hwnd);
      // With t == -1 this rectangle matches no pixel, so no pixel is on the outline or inside, and
      // every non-white pixel counts as stray.
      RECT target{-100, -100, -100, -100};
      if (t >= 0) target = RECT{g_touchTargets[t].x, g_touchTargets[t].y, g_touchTargets[t].x + 50, g_touchTargets[t].y + 50};
      for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 1024; ++x) {
          bool on_outline = x >= target.left && x < target.right && y >= target.top && y < target.bottom &&
                            (x == target.left || x == target.right - 1 || y == target.top || y == target.bottom - 1);
          // Excludes the outline itself: only pixels from left + 1 to right − 2 count.
          bool inside = x > target.left && x < target.right - 1 && y > target.top && y < target.bottom - 1;
          COLORREF c = ::GetPixel(dc, x, y);
          if (on_outline && c == kBlack) ++d.outline_black;
          if (!on_outline && c != kWhite) ++d.stray_black;
          if (inside && c != kWhite) ++d.non_white_inside;
        }
      ::ReleaseDC(p->hwnd, dc);
    });
    return d;
  }
};

struct TouchCase {
  const char* name;
  int target;  // the target touched this way; the others are touched in their middle
  POINT down, up;
  bool passes;
};

void PrintTo(const TouchCase& c, std::ostream* out) { *out << c.name; }

// Each case touches one target with the given press and release points; `passes` says whether that
// target still counts.
const TouchCase kTouchCases[] = {
    {"inside_no_slide", 0, {100, 100}, {100, 100}, true},
    {"pressed_outside_released_inside_5px", 0, {70, 70}, {75, 75}, true},
    {"slide_6px_in_x", 0, {80, 80}, {86, 80}, false},
    {"slide_6px_in_y", 3, {960, 90}, {960, 96}, false},
    {"slide_5px_both", 1, {80, 530}, {85, 535}, true},
    {"released_on_right_edge", 2, {995, 540}, {999, 540}, false},
    {"released_on_bottom_edge", 2, {960, 571}, {960, 575}, false},
    {"released_on_last_pixel", 2, {995, 570}, {998, 574}, true},
    {"centre_released_outside", 4, {490, 278}, {486, 278}, false},
    {"centre_far_from_press", 4, {300, 300}, {512, 300}, false},
};

class TouchPoints : public TouchTest, public ::testing::WithParamInterface<TouchCase> {};

TEST_P(TouchPoints, TheReleaseDecidesTheTarget) {
  const TouchCase& c = GetParam();
  run([&] {
    TouchProbe* p = open();
    ASSERT_NE(p, nullptr);
    HWND dlg = p->hwnd;
    // Targets are touched in order 0 to 4, because each release moves the drawn target on to the
    // next one.
    for (int t = 0; t < 5; ++t) {
      if (t == c.target)
        touch(p, c.down, c.up);
      else
        touch(p, middle(t), middle(t));
    }
    click(dlg, IDOK);
    ASSERT_TRUE(DialogHarness::window_gone(dlg));
    DWORD bit = 1u << c.target;
    // Bit t of the low five bits stands for target t. For a failing case with target 2, bit is 4
    // and the report is 0x41F & ~4 = 0x41B.
    DWORD report = c.passes ? 0x61F : (0x41F & ~bit);
    EXPECT_EQ(main().reports(), (std::vector<Report>{{TEST_TOUCH, static_cast<LPARAM>(report)}}));
  });
}

INSTANTIATE_TEST_SUITE_P(Touches, TouchPoints, ::testing::ValuesIn(kTouchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TouchTest, TheButtonThroughTheSixStatesAndTheTargetDrawn) {
  run([&] {
    TouchProbe* p = open();
    ASSERT_NE(p, nullptr);
    HWND dlg = p->hwnd;
    // Waits for the first paint; reading pixels before it would see an unpainted surface.
    ASSERT_TRUE(eventually([&] { return p->paints >= 1; }));
    using Button = std::pair<std::wstring, bool>;
    EXPECT_EQ(button(p), (Button{L"Skip", true}));
    Drawn d = drawn(p, 0);
    EXPECT_GT(d.outline_black, 40);
    // Fewer black pixels than a solid outline's 196 is what shows that the outline is dashed.
    EXPECT_LT(d.outline_black, 196);  // dashed, not solid
    EXPECT_EQ(d.stray_black, 0);
    EXPECT_EQ(d.non_white_inside, 0);
    for (int t = 0; t < 5; ++t) {
      press(dlg, middle(t));
      settle();
      // The first press hides the button and renames it; the fifth shows it again.
      EXPECT_EQ(button(p), (Button{L"OK", t == 4})) << "pressed target " << t;
      // Taken before the release, so the repaint that the release causes can be detected.
      int paints = p->paints;
      release(dlg, middle(t));
      settle();
      EXPECT_EQ(button(p), (Button{L"OK", t == 4})) << "released target " << t;
      // After the fifth target there is no next target to look for.
      if (t < 4) {
        ASSERT_TRUE(eventually([&] { return p->paints > paints; }));
        Drawn next = drawn(p, t + 1);
        EXPECT_GT(next.outline_black, 40) << "target " << t + 1;
        EXPECT_EQ(next.stray_black, 0) << "target " << t + 1;
      }
    }
    // After the fifth release nothing is repainted: the centre target stays drawn.
    settle();
    EXPECT_GT(drawn(p, 4).outline_black, 40);
    // Touches now do nothing.
    int handled = p->touches_handled;
    touch(p, middle(4), middle(4));
    // Both messages reach the dialog; the unchanged result and count below show that they had no
    // effect.
    EXPECT_EQ(p->touches_handled, handled + 2);
    DWORD result = 0;
    UINT count = 0;
    // The members are read on the user-interface thread.
    in_ui([&] {
      result = p->m_nResult;
      count = p->m_nTouchCount;
    });
    EXPECT_EQ(result, 0x1Fu);
    EXPECT_EQ(count, 5u);
    // A later repaint shows the white screen without a target.
    int paints = p->paints;
    ::InvalidateRect(dlg, nullptr, FALSE);
    ASSERT_TRUE(eventually([&] { return p->paints > paints; }));
    Drawn white = drawn(p, -1);
    EXPECT_EQ(white.stray_black, 0);
    click(dlg, IDOK);
    ASSERT_TRUE(DialogHarness::window_gone(dlg));
    // The same full-pass value that the parametrised cases expect when every target passes.
    EXPECT_EQ(main().reports(), (std::vector<Report>{{TEST_TOUCH, 0x61F}}));
  });
}

TEST_F(TouchTest, APressThatMissesStillHidesAndRenamesTheButton) {
  run([&] {
    TouchProbe* p = open();
    ASSERT_NE(p, nullptr);
    press(p->hwnd, POINT{600, 400});
    settle();
    EXPECT_EQ(button(p), (std::pair<std::wstring, bool>{L"OK", false}));
  });
}

TEST_F(TouchTest, SkipBeforeAnyTouchCancels) {
  run([&] {
    TouchProbe* p = open();
    ASSERT_NE(p, nullptr);
    HWND dlg = p->hwnd;
    click(dlg, IDOK);
    ASSERT_TRUE(DialogHarness::window_gone(dlg));
    EXPECT_EQ(main().reports(), (std::vector<Report>{{TEST_TOUCH, 0}}));
    std::vector<std::wstring> got = lines();
    // The first two lines are skipped; what remains must be exactly the cancel line and a blank.
    EXPECT_EQ(std::vector<std::wstring>(got.begin() + 2, got.end()),
              (std::vector<std::wstring>{L">>검사를 취소하였습니다.", L" "}));
  });
}

TEST_F(TouchTest, EscapeEndsWithoutAReport) {
  run([&] {
    // Opened through the main dialog's button; the new dialog is taken to be the foreground window
    // that is not the main one.
    click_main(IDC_BTN_TOUCH_TEST);
    HWND dlg = nullptr;
    ASSERT_TRUE(eventually([&] {
      dlg = ::GetForegroundWindow();
      return dlg && dlg != main_hwnd();
    }));
    key(dlg, VK_ESCAPE);
    ASSERT_TRUE(DialogHarness::window_gone(dlg));
    EXPECT_TRUE(main().reports().empty());
    // The list ends at the test's heading, with no outcome line.
    EXPECT_EQ(lines(), (std::vector<std::wstring>{L"테스트 시작", L"===================================================", L" ",
                                                  L"2. Touch Test"}));
  });
}

}  // namespace
