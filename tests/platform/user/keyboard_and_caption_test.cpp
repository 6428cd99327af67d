// Through the Qt view: a window shown active takes the keyboard and real keys reach
// the top-most such window; the caption's close box closes the window.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include "temp_root.h"
#include "user/dialog_template.h"
#include "user/view.h"
#include "user/window.h"
#include "windows.h"
#include "winuser.h"

namespace {

// The messages each window of a test got.
std::map<HWND, std::vector<UINT>>& received() {
  // Shared by all tests in the file and cleared in each SetUp.
  static std::map<HWND, std::vector<UINT>> r;
  return r;
}

LRESULT CALLBACK recording_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Only these four messages are recorded. DefWindowProc still handles them all, and the close-box
  // test expects it to turn WM_SYSCOMMAND into WM_CLOSE.
  if (message == WM_KEYDOWN || message == WM_SYSCOMMAND || message == WM_CLOSE || message == WM_APP)
    received()[hwnd].push_back(message);
  return DefWindowProc(hwnd, message, wparam, lparam);
}

INT_PTR CALLBACK recording_dialog(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  // Records the command id from the low word of wParam. Returning FALSE leaves the dialog's
  // default handling in place.
  if (message == WM_COMMAND) received()[dialog].push_back(static_cast<UINT>(LOWORD(wparam)));
  return FALSE;
}

QWidget* widget_of(HWND hwnd) {
  std::wstring title(64, L'\0');
  // GetWindowText returns the number of characters copied, and resize trims the buffer to that. A
  // title longer than 63 characters is cut and matches no widget.
  title.resize(static_cast<size_t>(GetWindowText(hwnd, title.data(), static_cast<int>(title.size()))));
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == QString::fromStdWString(title) && w->isVisible()) return w;
  return nullptr;
}

// Pumps Qt and the window messages until `done` holds (bounded).
bool pump_until(const std::function<bool()>& done) {
  // Each round syncs the view, runs Qt events for up to 20 ms, drains posted window messages and
  // only then checks done. So a predicate that is always true still gets exactly one full round.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limit) {
    user::view::sync();
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    if (done()) return true;
  }
  return false;
}

bool has_keyboard(HWND hwnd) {
  std::lock_guard lock(user::window_lock());
  user::Window* w = user::find_window(hwnd);
  return w && w->keyboard;
}

class KeyboardAndCaption : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc{};
    wc.lpfnWndProc = recording_proc;
    wc.lpszClassName = L"KeyboardTest";
    // A failure to register the class again is ignored. TearDown unregisters it only after its
    // windows are destroyed.
    RegisterClass(&wc);
    received().clear();
  }
  void TearDown() override {
    for (HWND h : windows_)
      if (IsWindow(h)) DestroyWindow(h);
    // One round of pumping lets the destructions reach Qt before the class is unregistered.
    pump_until([] { return true; });
    UnregisterClass(L"KeyboardTest", nullptr);
  }
  HWND window(const wchar_t* title, DWORD style) {
    // Every window is 400 px wide. The caption tests rely on this for the close box position and
    // the click at x 386.
    HWND h = CreateWindowEx(0, L"KeyboardTest", title, WS_POPUP | style, 100, 50, 400, 300, nullptr, nullptr,
                            nullptr, nullptr);
    windows_.push_back(h);
    return h;
  }
  // A real Esc: to the window Qt gives the keyboard, as the platform delivers it.
  static void real_escape() {
    QWindow* focus = QGuiApplication::focusWindow();
    // Inside a void helper, ASSERT_NE only returns from real_escape, so the calling test carries
    // on after a failure.
    ASSERT_NE(focus, nullptr) << "no window has the keyboard";
    QTest::keyClick(focus, Qt::Key_Escape);
  }

  testing_support::TempRoot root_;
  std::vector<HWND> windows_;
};

struct ShowCase {
  const char* name;
  void (*show)(HWND top, HWND lower);  // shows `top` over the visible `lower`
  bool top_takes_keyboard;
};

void PrintTo(const ShowCase& c, std::ostream* out) { *out << c.name; }

// Only SW_SHOWNOACTIVATE leaves the keyboard with the lower window.
const ShowCase kShows[] = {
    {"show", [](HWND top, HWND) { ShowWindow(top, SW_SHOW); }, true},
    {"show_normal", [](HWND top, HWND) { ShowWindow(top, SW_SHOWNORMAL); }, true},
    {"foreground_after_show_without_activation",
     [](HWND top, HWND) {
       ShowWindow(top, SW_SHOWNA);
       SetForegroundWindow(top);
     },
     true},
    {"show_without_activation", [](HWND top, HWND) { ShowWindow(top, SW_SHOWNOACTIVATE); }, false},
};

class ShownActive : public KeyboardAndCaption, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShownActive, TheTopMostActiveWindowGetsRealKeys) {
  HWND menu = window(L"keys menu", WS_VISIBLE);
  // Starts from a known holder of the keyboard before the second window appears.
  ASSERT_TRUE(pump_until([&] { return has_keyboard(menu); })) << "the first window never took the keyboard";
  HWND dialog = window(L"keys dialog", 0);
  GetParam().show(dialog, menu);
  HWND expected = GetParam().top_takes_keyboard ? dialog : menu;
  HWND other = expected == dialog ? menu : dialog;
  // Requires both that the expected window holds the keyboard and that the other has lost it.
  ASSERT_TRUE(pump_until([&] { return has_keyboard(expected) && !has_keyboard(other); }));

  real_escape();
  ASSERT_TRUE(pump_until([&] { return !received()[dialog].empty() || !received()[menu].empty(); }));
  if (GetParam().top_takes_keyboard) {
    EXPECT_EQ(received()[dialog], std::vector<UINT>{WM_KEYDOWN});
    EXPECT_TRUE(received()[menu].empty()) << "the key reached the window underneath";
  } else {
    // Without activation, the test only checks that the key reached the lower window.
    EXPECT_FALSE(received()[menu].empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, ShownActive, ::testing::ValuesIn(kShows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardAndCaption, AKeyAtAWindowUnderneathGoesToTheTopMostOne) {
  HWND menu = window(L"under menu", WS_VISIBLE);
  HWND dialog = window(L"under dialog", WS_VISIBLE);
  ASSERT_TRUE(pump_until([&] { return has_keyboard(dialog); }));
  QWidget* menu_widget = widget_of(menu);
  ASSERT_NE(menu_widget, nullptr);
  // The key goes to the lower window's widget, and the top dialog is expected to take it.
  QTest::keyClick(menu_widget, Qt::Key_Return);
  ASSERT_TRUE(pump_until([&] { return !received()[dialog].empty() || !received()[menu].empty(); }));
  EXPECT_EQ(received()[dialog], std::vector<UINT>{WM_KEYDOWN});
  EXPECT_TRUE(received()[menu].empty());
}

// Window pixels of a caption box.
QPoint centre(const RECT& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

RECT box_of(HWND hwnd, bool close) {
  std::lock_guard lock(user::window_lock());
  user::Window* w = user::find_window(hwnd);
  // An empty RECT when the window is gone. A right edge of 0 then means no box.
  return w ? (close ? w->close_box() : w->ok_box()) : RECT{};
}

TEST_F(KeyboardAndCaption, TheCloseBoxSendsCloseThroughTheSystemCommand) {
  HWND hwnd = window(L"close box window", WS_VISIBLE | WS_CAPTION | WS_SYSMENU);
  ASSERT_TRUE(pump_until([&] { return widget_of(hwnd) != nullptr; }));
  RECT close = box_of(hwnd, true);
  ASSERT_GT(close.right, close.left);
  // The box must lie within the last 40 px of the 400-px-wide window.
  EXPECT_GT(close.left, 400 - 40) << "the close box sits at the caption's right end";
  // Drawn: its outline is light on the dark caption.
  QImage shot = user::view::render(hwnd);
  // The box's left edge is white while 3 px further left is not, which shows an outline drawn over
  // the caption.
  EXPECT_EQ(shot.pixelColor(close.left, centre(close).y()), QColor(Qt::white));
  EXPECT_NE(shot.pixelColor(close.left - 3, centre(close).y()), QColor(Qt::white));

  // box_of gives window pixels, and they are used directly as the widget's click coordinates.
  QTest::mouseClick(widget_of(hwnd), Qt::LeftButton, {}, centre(close));
  ASSERT_TRUE(pump_until([&] { return !IsWindow(hwnd); })) << "the window did not close";
  // WM_CLOSE follows WM_SYSCOMMAND, and the default handling then destroys the window.
  EXPECT_EQ(received()[hwnd], (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE}));
}

TEST_F(KeyboardAndCaption, WithoutASystemMenuThereIsNoCloseBox) {
  HWND hwnd = window(L"no system menu", WS_VISIBLE | WS_CAPTION);
  ASSERT_TRUE(pump_until([&] { return widget_of(hwnd) != nullptr; }));
  EXPECT_EQ(box_of(hwnd, true).right, 0);
  // Clicks where a close box would sit in a 400-px-wide window.
  QTest::mouseClick(widget_of(hwnd), Qt::LeftButton, {}, QPoint(400 - 14, 13));
  // Anything the click posted is queued before WM_APP, so seeing WM_APP alone shows the click
  // produced nothing.
  PostMessage(hwnd, WM_APP, 0, 0);  // after whatever the click posted
  ASSERT_TRUE(pump_until([&] { return !received()[hwnd].empty(); }));
  EXPECT_EQ(received()[hwnd], std::vector<UINT>{WM_APP});
  EXPECT_TRUE(IsWindow(hwnd));
}

// A dialog's caption: the close box ends it as Esc does (IDCANCEL), the OK box
// left of it as Enter does (IDOK).
TEST_F(KeyboardAndCaption, ADialogsCaptionBoxesAreCancelAndOk) {
  // WS_EX_CAPTIONOKBTN adds the OK box. The template has no items.
  static const user::DialogTemplate t{L"caption dialog",
                                      WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                      WS_EX_CAPTIONOKBTN, 0, 0, 200, 100, 9, nullptr, {}};
  for (bool close : {true, false}) {
    // A fresh dialog on each pass, so each click is recorded under its own handle.
    HWND dialog = CreateDialogIndirectParam(nullptr, &t, nullptr, recording_dialog, 0);
    ASSERT_NE(dialog, nullptr);
    windows_.push_back(dialog);
    ASSERT_TRUE(pump_until([&] { return widget_of(dialog) != nullptr; }));
    RECT ok = box_of(dialog, false), x = box_of(dialog, true);
    EXPECT_LT(ok.right, x.left) << "OK sits left of the close box";
    QTest::mouseClick(widget_of(dialog), Qt::LeftButton, {}, centre(close ? x : ok));
    ASSERT_TRUE(pump_until([&] { return !received()[dialog].empty(); }));
    EXPECT_EQ(received()[dialog], std::vector<UINT>{static_cast<UINT>(close ? IDCANCEL : IDOK)});
    // Also listed in windows_. TearDown skips it because IsWindow is then false.
    DestroyWindow(dialog);
  }
}

}  // namespace
