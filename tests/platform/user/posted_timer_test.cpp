// A WM_TIMER whose lParam did not come from SetTimer is a plain timer message: only
// the procedure registered for the window and id is ever called.
#include <gtest/gtest.h>

#include <atomic>

#include "pump.h"
#include "support/recorder.h"
#include "windows.h"

using testing_support::pump_until;
using testing_support::RecorderWindow;

namespace {

constexpr UINT_PTR kTimerId = 7;
std::atomic<int> g_proc_calls{0};

void CALLBACK count_tick(HWND, UINT, UINT_PTR, DWORD) { ++g_proc_calls; }
void CALLBACK other_proc(HWND, UINT, UINT_PTR, DWORD) { ADD_FAILURE() << "unregistered procedure called"; }

LPARAM as_lparam(TIMERPROC proc) { return reinterpret_cast<LPARAM>(proc); }

TEST(PostedTimer, ForeignLParamReachesTheWindowAndIsNeverCalled) {
  struct Case {
    const char* what;
    bool registered;    // a timer with count_tick is set for (window, kTimerId)
    UINT_PTR id;        // wParam of the posted message
    LPARAM lparam;
    bool proc_called;   // count_tick runs instead of the window procedure
  };
  const Case cases[] = {
      {"a wild address", false, kTimerId, static_cast<LPARAM>(0x4141414141), false},
      {"a wild address with a timer set", true, kTimerId, static_cast<LPARAM>(0x4141414141), false},
      {"another function", true, kTimerId, as_lparam(other_proc), false},
      {"the registered procedure for another id", true, kTimerId + 1, as_lparam(count_tick), false},
      {"the registered procedure", true, kTimerId, as_lparam(count_tick), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecorderWindow window;
    // Long enough that the timer itself never fires during the case.
    if (c.registered) {
      ASSERT_NE(SetTimer(window.hwnd(), kTimerId, 600000, count_tick), 0u);
    }
    g_proc_calls = 0;
    ASSERT_TRUE(PostMessage(window.hwnd(), WM_TIMER, c.id, c.lparam));
    ASSERT_TRUE(pump_until([&] { return g_proc_calls > 0 || window.count(WM_TIMER) > 0; }));
    EXPECT_EQ(g_proc_calls.load(), c.proc_called ? 1 : 0);
    EXPECT_EQ(window.count(WM_TIMER), c.proc_called ? 0 : 1);
    KillTimer(window.hwnd(), kTimerId);
  }
}

}  // namespace
