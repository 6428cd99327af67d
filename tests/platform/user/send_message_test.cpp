// Cross-thread SendMessage: blocking, results, when the owner handles it, and how
// a blocked send ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "eventually.h"
#include "pump.h"
#include "support/recorder.h"
#include "windows.h"

using testing_support::pump_until;
using testing_support::RecorderWindow;

namespace {

constexpr UINT WM_PING = WM_USER + 10;

TEST(SendMessage, FromAnotherThreadBlocksUntilHandledAndReturnsTheResult) {
  RecorderWindow window;
  std::atomic<bool> handled{false};
  window.on_message = [&](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m != WM_PING) return DefWindowProc(window.hwnd(), m, w, l);
    handled = true;
    return static_cast<LRESULT>(w * 2 + l);
  };
  std::atomic<LRESULT> result{-1};
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    result = SendMessage(window.hwnd(), WM_PING, 20, 2);
    // The handler has run by the time the send returns.
    EXPECT_TRUE(handled.load());
    returned = true;
  });
  ASSERT_TRUE(pump_until([&] { return returned.load(); }));
  sender.join();
  EXPECT_EQ(result.load(), 42);
  EXPECT_EQ(window.count(WM_PING), 1);
}

TEST(SendMessage, WaitsWhileTheOwnerSleepsAndIsHandledInItsLoop) {
  RecorderWindow window;
  std::atomic<bool> about_to_send{false};
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    about_to_send = true;
    SendMessage(window.hwnd(), WM_PING, 0, 0);
    returned = true;
  });
  while (!about_to_send) std::this_thread::yield();
  Sleep(100);
  // Nothing is handled while the owning thread sleeps.
  EXPECT_EQ(window.count(WM_PING), 0);
  EXPECT_FALSE(returned.load());
  ASSERT_TRUE(pump_until([&] { return returned.load(); }));
  sender.join();
  EXPECT_EQ(window.count(WM_PING), 1);
}

TEST(SendMessage, SameThreadCallsTheProcedureAtOnce) {
  RecorderWindow window;
  window.on_message = [&](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    return m == WM_PING ? 7 : DefWindowProc(window.hwnd(), m, w, l);
  };
  EXPECT_EQ(SendMessage(window.hwnd(), WM_PING, 0, 0), 7);
  EXPECT_EQ(window.count(WM_PING), 1);
}

TEST(SendMessage, DestroyingTheWindowReleasesABlockedSender) {
  auto window = std::make_unique<RecorderWindow>();
  HWND hwnd = window->hwnd();
  std::atomic<bool> about_to_send{false};
  std::atomic<bool> returned{false};
  std::atomic<LRESULT> result{-1};
  std::thread sender([&] {
    about_to_send = true;
    result = SendMessage(hwnd, WM_PING, 0, 0);
    returned = true;
  });
  while (!about_to_send) std::this_thread::yield();
  // Let the send reach the queue; then tear the window down without pumping.
  Sleep(50);
  bool sender_saw_destroy = false;
  window->on_message = [&](UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_DESTROY) {
      // Like a dialog's OnDestroy waiting for its reader thread: the send has
      // already been given up, so this wait ends.
      testing_support::eventually([&] { return returned.load(); });
      sender_saw_destroy = returned;
    }
    return 0;
  };
  window.reset();
  sender.join();
  EXPECT_TRUE(sender_saw_destroy);
  EXPECT_EQ(result.load(), 0);
  // Later sends to the destroyed window return at once.
  std::thread late([&] { EXPECT_EQ(SendMessage(hwnd, WM_PING, 0, 0), 0); });
  late.join();
}

TEST(SendMessageTimeout, GivesUpWhenTheOwnerDoesNotPump) {
  RecorderWindow window;
  std::atomic<LRESULT> ok{-1};
  std::atomic<DWORD> error{0};
  std::thread sender([&] {
    DWORD_PTR out = 99;
    ok = SendMessageTimeout(window.hwnd(), WM_PING, 0, 0, SMTO_NORMAL, 50, &out);
    error = GetLastError();
  });
  sender.join();  // this thread never pumps, so the send must time out
  EXPECT_EQ(ok.load(), 0);
  EXPECT_EQ(error.load(), ERROR_TIMEOUT);
  // The withdrawn send is not handled later.
  PostMessage(window.hwnd(), WM_NULL, 0, 0);
  ASSERT_TRUE(pump_until([&] { return window.count(WM_NULL) == 1; }));
  EXPECT_EQ(window.count(WM_PING), 0);
}

TEST(SendMessage, AnOwnerBlockedInItsOwnSendStillHandlesIncomingSends) {
  // Two threads, each with a window, sending to each other at the same time.
  RecorderWindow mine;
  std::atomic<HWND> theirs{nullptr};
  std::atomic<bool> finished{false};
  std::thread other([&] {
    RecorderWindow window;
    window.on_message = [&](UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_PING) return SendMessage(mine.hwnd(), WM_PING, 0, 0) + 1;
      return DefWindowProc(window.hwnd(), m, w, l);
    };
    theirs = window.hwnd();
    pump_until([&] { return finished.load(); });
  });
  while (!theirs) std::this_thread::yield();
  mine.on_message = [&](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    return m == WM_PING ? 10 : DefWindowProc(mine.hwnd(), m, w, l);
  };
  EXPECT_EQ(SendMessage(theirs, WM_PING, 0, 0), 11);
  finished = true;
  PostMessage(theirs, WM_NULL, 0, 0);
  other.join();
}

// The owner here is the Qt thread. Between sends the sender waits a little, by a
// varying amount, so that the owner is caught spinning, on its way to sleep in
// Qt's dispatcher and asleep there; a wake-up lost on that way leaves a send
// unanswered until the guard timer, well past the send's own time-out.
TEST(SendMessage, EverySendWakesTheQtThreadWhereverItWaits) {
  RecorderWindow window;
  window.on_message = [&](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    return m == WM_PING ? static_cast<LRESULT>(w + 1) : DefWindowProc(window.hwnd(), m, w, l);
  };
  constexpr int kSends = 20000;
  std::atomic<int> answered{0};
  std::atomic<bool> finished{false};
  std::thread sender([&] {
    for (int i = 0; i < kSends; ++i) {
      auto until = std::chrono::steady_clock::now() + std::chrono::microseconds((i * 37) % 120);
      while (std::chrono::steady_clock::now() < until) {
      }
      DWORD_PTR out = 0;
      if (!SendMessageTimeout(window.hwnd(), WM_PING, static_cast<WPARAM>(i), 0, SMTO_NORMAL, 5000,
                              &out) ||
          out != static_cast<DWORD_PTR>(i + 1))
        break;
      ++answered;
    }
    finished = true;
    PostMessage(window.hwnd(), WM_NULL, 0, 0);
  });
  UINT_PTR guard = SetTimer(nullptr, 0, 10000, nullptr);
  MSG msg;
  while (!finished && GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
  KillTimer(nullptr, guard);
  sender.join();
  EXPECT_EQ(answered.load(), kSends);
}

}  // namespace
