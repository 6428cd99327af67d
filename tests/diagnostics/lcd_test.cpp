// The LCD colour test: the colour steps by the timer, "OK" and "Error" at each step,
// the colour bars, the reports and the painted surface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LCDTest.h"
#include "TestResult.h"
#include "user/window.h"
#include "support/main_dialog.h"

namespace {

using namespace omnicheck_testing;

constexpr COLORREF kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kBlack = 0x000000;
const COLORREF kStepColors[5] = {kRed, kGreen, kBlue, kWhite, kBlack};
const COLORREF kBars[8] = {kWhite, 0x00FFFF, 0xFFFF00, kGreen, 0xFF00FF, kRed, kBlue, kBlack};

// What the dialog did, in order: "P<step>" for a paint, "T" for a colour-step tick,
// "O"/"E" for "OK"/"Error" handled.
class LcdProbe : public Nested<CLCDTest> {
 public:
  using CLCDTest::m_nColorStep;
  using CLCDTest::m_nResult;
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<DWORD> tick_times;   // platform ms of each colour-step tick
  std::vector<DWORD> tick_results;  // m_nResult after each tick
  std::vector<DWORD> click_times;  // platform ms of each OK or Error
  std::string surface_fault;       // the first paint whose surface was wrong
  std::function<void(LcdProbe&)> on_tick;
  // Posted as soon as the dialog is up, so handled before any tick: "O" OK, "E"
  // Error, "X" the Escape key.
  std::string initial_clicks;

  LcdProbe() {
    after = [](Nested<CLCDTest>& self, UINT message, WPARAM wparam, LPARAM) {
      auto& p = static_cast<LcdProbe&>(self);
      std::lock_guard lock(p.mutex);
      if (message == WM_INITDIALOG) {
        for (char b : p.initial_clicks) {
          if (b == 'X')
            ::PostMessage(p.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 1);
          else
            ::PostMessage(::GetDlgItem(p.m_hWnd, b == 'O' ? IDOK : IDCANCEL), BM_CLICK, 0, 0);
        }
      } else if (message == WM_PAINT) {
        p.events.push_back("P" + std::to_string(p.m_nColorStep));
        p.check_surface();
      } else if (message == WM_TIMER && wparam == TIMER_COLOR_STEP) {
        p.events.push_back("T");
        p.tick_times.push_back(GetTickCount());
        p.tick_results.push_back(p.m_nResult);
        if (p.on_tick) p.on_tick(p);
      } else if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
        p.events.push_back(LOWORD(wparam) == IDOK ? "O" : "E");
        p.click_times.push_back(GetTickCount());
      }
    };
  }

  std::vector<std::string> log() {
    std::lock_guard lock(mutex);
    return events;
  }

 private:
  void fault(const std::string& what, int x, int y, COLORREF got, COLORREF want) {
    if (!surface_fault.empty()) return;
    char text[160];
    std::snprintf(text, sizeof text, "step %d: %s at %d,%d is %06X, not %06X", m_nColorStep, what.c_str(), x, y,
                  static_cast<unsigned>(got), static_cast<unsigned>(want));
    surface_fault = text;
  }
  void check_surface() {
    HDC dc = ::GetDC(m_hWnd);
    CRect rc;
    GetClientRect(&rc);
    if (rc.Width() != 1024 || rc.Height() != 600) fault("client size", rc.Width(), rc.Height(), 0, 0);
    if (m_nColorStep < 5) {
      for (int x = 0; x < rc.Width(); x += 31)
        for (int y = 0; y < rc.Height(); y += 29) {
          COLORREF c = ::GetPixel(dc, x, y);
          if (c != kStepColors[m_nColorStep]) fault("pixel", x, y, c, kStepColors[m_nColorStep]);
        }
      COLORREF corner = ::GetPixel(dc, rc.Width() - 1, rc.Height() - 1);
      if (corner != kStepColors[m_nColorStep]) fault("corner", rc.Width() - 1, rc.Height() - 1, corner, 0);
    } else {
      const int half = rc.Height() / 2;
      for (int k = 0; k < 8; ++k)
        for (int x : {128 * k, 128 * k + 64, 128 * k + 127})
          for (int y : {0, half - 1, half, rc.Height() - 1}) {
            COLORREF want = y < half ? kBars[k] : kBars[7 - k];
            COLORREF c = ::GetPixel(dc, x, y);
            if (c != want) fault("bar", x, y, c, want);
          }
    }
    ::ReleaseDC(m_hWnd, dc);
  }
};

class LcdTest : public OmnicheckTest {
 protected:
  LcdProbe* open(std::function<void(LcdProbe&)> setup = nullptr) {
    LcdProbe* p = start_dialog<LcdProbe>(std::move(setup));
    EXPECT_NE(p, nullptr);
    return p;
  }
  DWORD result(LcdProbe* p) {
    DWORD r = 0;
    in_ui([&] { r = p->m_nResult; });
    return r;
  }
  int step(LcdProbe* p) {
    int s = -1;
    in_ui([&] { s = p->m_nColorStep; });
    return s;
  }
  size_t ticks(LcdProbe* p) {
    std::lock_guard lock(p->mutex);
    return p->tick_times.size();
  }
};

// Paints and ticks with consecutive duplicate paints folded.
std::vector<std::string> folded(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const auto& e : log)
    if (out.empty() || e[0] != 'P' || out.back() != e) out.push_back(e);
  return out;
}

TEST_F(LcdTest, WithoutKeysRedOnlyAtTheStartAndTheBarsForTwoPeriods) {
  run([&] {
    LcdProbe* p = open();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(eventually([&] { return ticks(p) >= 15; }));
    std::vector<std::string> log = folded(p->log());
    log.resize(std::min<size_t>(log.size(), 27));
    std::vector<std::string> expected{"P0", "T", "P1", "T", "P2", "T", "P3", "T", "P4", "T", "P5", "T", "T",
                                      "P1", "T", "P2", "T", "P3", "T", "P4", "T", "P5", "T", "T", "P1", "T", "P2"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(p->surface_fault, "");
    // Every single colour left by the timer counts as passed, the bars never; nothing
    // is reported.
    EXPECT_EQ(result(p), 0x1Fu);
    EXPECT_TRUE(main().reports().empty());
  });
}

TEST_F(LcdTest, OkAndErrorJudgeTheStepShownAndPaintTheNextAtOnce) {
  run([&] {
    LcdProbe* p = open();
    ASSERT_NE(p, nullptr);
    // OK at red, Error at green, OK at blue, one at a time: the bits follow, and
    // each next colour is painted before any tick.
    auto last_is = [&](const std::string& e) {
      return eventually([&] {
        auto log = p->log();
        return !log.empty() && log.back() == e;
      });
    };
    ASSERT_TRUE(last_is("P0"));
    const char* buttons = "OEO";
    for (int i = 0; i < 3; ++i) {
      click(p->hwnd, buttons[i] == 'O' ? IDOK : IDCANCEL);
      ASSERT_TRUE(last_is("P" + std::to_string(i + 1)));
    }
    EXPECT_EQ(step(p), 3);
    EXPECT_EQ(result(p), 0x05u);
    std::vector<std::string> log = folded(p->log());
    std::vector<std::string> expected{"P0", "O", "P1", "E", "P2", "O", "P3"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(p->surface_fault, "");
    // The timer was restarted by the last click: its next tick comes a full period later.
    ASSERT_TRUE(eventually([&] { return ticks(p) >= 1; }));
    std::lock_guard lock(p->mutex);
    EXPECT_GE(p->tick_times[0] - p->click_times.back(), 490u);
  }, "1");
}

struct ReportCase {
  const char* name;
  const char* clicks;  // all before any tick; the last one ends the test at the bars
  DWORD report;
  std::vector<std::wstring> item_lines;
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

const ReportCase kReportCases[] = {
    {"ok_at_the_bars", "OOOOOO", 0x63F, {}},
    {"error_at_the_bars", "OOOOOE", 0x41F, {L"    ColorBar 표시 오류."}},
    {"error_at_blue", "OOEOOO", 0x43B, {L"    파란색 표시 오류."}},
    {"every_error", "EEEEEE", 0x400,
     {L"    빨간색 표시 오류.", L"    녹색 표시 오류.", L"    파란색 표시 오류.", L"    흰색 표시 오류.",
      L"    검정색 표시 오류.", L"    ColorBar 표시 오류."}},
};

class LcdReports : public LcdTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(LcdReports, TheEndAtTheBarsReportsTheBits) {
  const ReportCase& c = GetParam();
  run([&] {
    std::string buttons = c.clicks;
    LcdProbe* p = open([&](LcdProbe& probe) { probe.initial_clicks = buttons; });
    ASSERT_NE(p, nullptr);
    HWND dlg = p->hwnd;
    ASSERT_TRUE(DialogHarness::window_gone(dlg));
    EXPECT_EQ(main().reports(), (std::vector<Report>{{TEST_LCD, static_cast<LPARAM>(c.report)}}));
    std::vector<std::wstring> expected{L"테스트 시작", L"==================================================="};
    if (c.item_lines.empty()) {
      expected.push_back(L">>정상적으로 동작합니다.");
    } else {
      expected.push_back(L">>오류가 발생하였습니다.");
      expected.push_back(L">>오류내용은 아래와 같습니다.");
      expected.insert(expected.end(), c.item_lines.begin(), c.item_lines.end());
    }
    expected.push_back(L" ");
    EXPECT_EQ(lines(), expected);
  });
}

INSTANTIATE_TEST_SUITE_P(Ends, LcdReports, ::testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LcdTest, EscapeActsAsError) {
  run([&] {
    LcdProbe* p = open([](LcdProbe& probe) { probe.initial_clicks = "OOOOOX"; });
    ASSERT_NE(p, nullptr);
    HWND dlg = p->hwnd;
    ASSERT_TRUE(DialogHarness::window_gone(dlg));
    EXPECT_EQ(main().reports(), (std::vector<Report>{{TEST_LCD, 0x41F}}));
  });
}

TEST_F(LcdTest, AClickInTheSecondPeriodOfTheBarsJudgesRedAndGoesOn) {
  run([&] {
    // Error is clicked right after the tick that returns the step to 0 while the
    // bars stay shown; clicks are handled before the next tick.
    LcdProbe* p = open([](LcdProbe& probe) {
      probe.on_tick = [](LcdProbe& self) {
        if (self.tick_times.size() == 6) ::PostMessage(::GetDlgItem(self.m_hWnd, IDCANCEL), BM_CLICK, 0, 0);
      };
    });
    ASSERT_NE(p, nullptr);
    HWND dlg = p->hwnd;
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(p->mutex);
      return p->click_times.size() == 1;
    }));
    settle();
    EXPECT_TRUE(::IsWindow(dlg));
    EXPECT_EQ(step(p), 1);
    EXPECT_EQ(result(p), 0x1Eu);  // red failed, the other single colours passed by the timer
    std::vector<std::string> log = folded(p->log());
    ASSERT_GE(log.size(), 14u);
    EXPECT_EQ(std::vector<std::string>(log.begin() + 10, log.begin() + 14),
              (std::vector<std::string>{"P5", "T", "E", "P1"}));
    EXPECT_TRUE(main().reports().empty());
  });
}

TEST_F(LcdTest, AnErrorIsPassedAgainByTheNextCycle) {
  run([&] {
    LcdProbe* p = open([](LcdProbe& probe) { probe.initial_clicks = "OOE"; });  // blue failed
    ASSERT_NE(p, nullptr);
    // The timer goes on: white, black, the bars twice, red, green, then blue again.
    ASSERT_TRUE(eventually([&] { return ticks(p) >= 6; }));
    std::lock_guard lock(p->mutex);
    EXPECT_EQ(p->tick_results[0], 0x0Bu);
    EXPECT_EQ(p->tick_results[4], 0x1Bu);
    EXPECT_EQ(p->tick_results[5], 0x1Fu);
  });
}

TEST_F(LcdTest, RunFromItsButtonAddsTheTitleAndTheReport) {
  run([&] {
    click_main(IDC_BTN_LCD_TEST);
    HWND dlg = nullptr;
    ASSERT_TRUE(eventually([&] {
      dlg = ::GetForegroundWindow();
      return dlg && dlg != main_hwnd();
    }));
    // Topmost and over the whole screen; the main dialog disabled meanwhile.
    RECT r{};
    ::GetWindowRect(dlg, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 1024);
    EXPECT_EQ(r.bottom, 600);
    {
      std::lock_guard lock(user::window_lock());
      EXPECT_TRUE(user::find_window(dlg)->topmost);
    }
    EXPECT_FALSE(::IsWindowEnabled(main_hwnd()));
    EXPECT_EQ(::GetParent(dlg), main_hwnd());
    for (int i = 0; i < 6; ++i) click(dlg, IDOK);
    ASSERT_TRUE(DialogHarness::window_gone(dlg));
    EXPECT_TRUE(::IsWindowEnabled(main_hwnd()));
    EXPECT_EQ(lines(), (std::vector<std::wstring>{L"테스트 시작", L"===================================================", L" ",
                                                  L"1. LCD Test", L">>정상적으로 동작합니다.", L" "}));
    in_ui([&] { EXPECT_EQ(main().test_result(0), 0x63Fu); });
  }, "1");
}

}  // namespace
