// A show or hide on the Qt thread reaches the window's widget at once, before any
// event is processed, so that a hide before a blocking wait is seen.
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include "temp_root.h"
#include "user/view.h"
#include "windows.h"
#include "winuser.h"

namespace {

// Returns the first top-level widget whose title matches exactly, or null if none does. The test
// finds the widget that mirrors its window by this title.
QWidget* widget_titled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == title) return w;
  return nullptr;
}

// A named pair of hide and show calls, so that one test body runs for each way of changing
// visibility.
struct ShowCase {
  const char* name;
  void (*hide)(HWND);
  void (*show)(HWND);
};

// Lets gtest print a case by its name in failure output instead of as raw bytes.
void PrintTo(const ShowCase& c, std::ostream* out) { *out << c.name; }

const ShowCase kCases[] = {
    {"show_window", [](HWND h) { ShowWindow(h, SW_HIDE); }, [](HWND h) { ShowWindow(h, SW_SHOW); }},
    {"set_window_pos",
     [](HWND h) { SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER); },
     [](HWND h) { SetWindowPos(h, HWND_TOPMOST, 0, 0, 1024, 600, SWP_SHOWWINDOW | SWP_NOMOVE); }},
};

class ViewShow : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ViewShow, TheWidgetFollowsBeforeAnyEvent) {
  testing_support::TempRoot root;
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = L"ViewShowTest";
  RegisterClass(&wc);
  // Putting the parameter name in the title keeps each instantiation's widget distinct.
  const QString title = QStringLiteral("view show %1").arg(GetParam().name);
  HWND hwnd = CreateWindowEx(0, L"ViewShowTest", title.toStdWString().c_str(), WS_POPUP | WS_VISIBLE, 0, 0, 300,
                             200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  // The widget is looked up only after sync, so creation has reached the Qt side before the
  // search.
  user::view::sync();
  QWidget* widget = widget_titled(title);
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(widget->isVisible());

  // No sync or event processing happens between these calls and the visibility checks, so the
  // widget must change within the hide or show call itself.
  GetParam().hide(hwnd);
  EXPECT_FALSE(widget->isVisible());
  GetParam().show(hwnd);
  EXPECT_TRUE(widget->isVisible());

  DestroyWindow(hwnd);
  user::view::sync();
  // After the window is destroyed and synced, no widget with this title may remain.
  EXPECT_EQ(widget_titled(title), nullptr);
  UnregisterClass(L"ViewShowTest", nullptr);
}

INSTANTIATE_TEST_SUITE_P(Calls, ViewShow, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
