// Through the Qt view: a group box draws its caption on its frame's top edge, the
// line broken around the caption, and no control leaves its template rectangle.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <cstdlib>
#include <optional>
#include <vector>

#include "qt_pump.h"
#include "temp_root.h"
#include "user/dialog_template.h"
#include "user/view.h"
#include "user/window.h"
#include "windows.h"
#include "winuser.h"

namespace {

constexpr DWORD kStatic = WS_VISIBLE | SS_LEFT | WS_GROUP;
constexpr DWORD kGroupBox = WS_VISIBLE | BS_GROUPBOX;
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// The two speaker groups of the sound test's template, texts and rectangles as there.
const user::DialogTemplate kGroups{
    L"group boxes",
    WS_POPUP | WS_VISIBLE | DS_SETFONT,
    0,
    0,
    0,
    505,
    339,
    9,
    L"Microsoft Sans Serif",
    {
        {-1, user::kButtonClass, L"내부 스피커", kGroupBox, 7, 7, 233, 115},
        {-1, user::kStaticClass,
         L"내부스피커를 검사합니다. '시작'을 누르면\n좌측우측순서로 소리가 출력됩니다.\n오류발생시 해당버튼을 누르세요.",
         kStatic, 20, 21, 173, 34},
        {1039, user::kStaticClass, L"테스트를 시작합니다.", kStatic, 20, 58, 180, 8},
        {1041, user::kButtonClass, L"시 작", kButton, 19, 79, 60, 30},
        {1035, user::kButtonClass, L"Left Error", kButton, 94, 79, 60, 30},
        {-1, user::kButtonClass, L"외부 스피커", kGroupBox, 252, 7, 233, 116},
        {-1, user::kStaticClass,
         L"Earjack을 검사합니다. '시작'을 누르면\n좌측우측순서로 소리가 출력됩니다.\n오류발생시 해당버튼을 누르세요.",
         kStatic, 274, 23, 173, 34},
        {1042, user::kButtonClass, L"시 작", kButton, 268, 79, 60, 30},
    }};

QRect px_rect(const user::DialogItem& item) {
  return QRect(user::du_to_px_x(item.x), user::du_to_px_y(item.y), user::du_to_px_x(item.cx),
               user::du_to_px_y(item.cy));
}

INT_PTR CALLBACK plain_dialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

bool ink(QRgb pixel) { return qGray(pixel) < 110; }  // text, not the frame's grey

class GroupBoxView : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_ = CreateDialogIndirectParam(nullptr, &kGroups, nullptr, plain_dialog, 0);
    ASSERT_NE(dialog_, nullptr);
    user::view::sync();
    shot_ = user::view::render(dialog_);
    ASSERT_FALSE(shot_.isNull());
    background_ = shot_.pixel(2, shot_.height() - 3);
    if (const char* path = std::getenv("GROUP_BOX_SHOT")) shot_.save(QString::fromLocal8Bit(path));
  }
  void TearDown() override {
    if (dialog_) DestroyWindow(dialog_);
    user::view::sync();
  }

  bool marked(int x, int y) const { return shot_.pixel(x, y) != background_; }
  // Whether row y has a background pixel from `from` to `to`.
  bool background_within(int y, int from, int to) const {
    for (int x = from; x <= to; ++x)
      if (!marked(x, y)) return true;
    return false;
  }
  // The first row from `from` down where column x is not background.
  std::optional<int> first_mark_down(int x, int from, int to) const {
    for (int y = from; y <= to; ++y)
      if (marked(x, y)) return y;
    return std::nullopt;
  }
  // Rows and columns of the text ink within a box of the picture.
  QRect ink_box(const QRect& box) const {
    QRect found;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x)
        if (ink(shot_.pixel(x, y))) found |= QRect(x, y, 1, 1);
    return found;
  }

  testing_support::TempRoot root_;
  HWND dialog_ = nullptr;
  QImage shot_;
  QRgb background_ = 0;
};

TEST_F(GroupBoxView, TheFrameRunsThroughTheMiddleOfTheCaption) {
  for (size_t i = 0; i + 1 < kGroups.items.size(); ++i) {
    const auto& item = kGroups.items[i];
    if (item.style != kGroupBox) continue;
    SCOPED_TRACE(QString::fromWCharArray(item.text).toStdString());
    const QRect box = px_rect(item);
    // The caption's text, at the top left of the box.
    const QRect caption = ink_box(QRect(box.left() + 3, box.top() - 4, 120, 24));
    ASSERT_FALSE(caption.isEmpty()) << "no caption drawn";
    EXPECT_GE(caption.top(), box.top()) << "the caption leaves the box";
    // The frame's top edge, right of the caption.
    const auto line = first_mark_down(box.right() - 20, box.top(), box.top() + 40);
    ASSERT_TRUE(line) << "no top edge";
    const int middle = (caption.top() + caption.bottom() + 1) / 2;
    EXPECT_NEAR(*line, middle, 2) << "caption rows " << caption.top() << ".." << caption.bottom();
    for (int x = caption.right() + 8; x < box.right() - 2; ++x)
      ASSERT_TRUE(marked(x, *line)) << "the top edge is broken at " << x;
    // The line runs from the left edge and stops short of the caption on both sides.
    EXPECT_TRUE(marked(box.left() + 1, *line)) << "no line left of the caption";
    EXPECT_TRUE(background_within(*line, caption.left() - 4, caption.left() - 1)) << "no gap before the caption";
    EXPECT_TRUE(background_within(*line, caption.right() + 1, caption.right() + 4)) << "no gap after the caption";
    // The other edges along the box's own rectangle.
    const int down = (box.top() + box.bottom()) / 2;
    EXPECT_TRUE(marked(box.left(), down)) << "left edge";
    EXPECT_TRUE(marked(box.right(), down)) << "right edge";
    EXPECT_TRUE(marked(box.left() + 40, box.bottom())) << "bottom edge";
    EXPECT_FALSE(marked(box.left() - 1, down) || marked(box.right() + 1, down) ||
                 marked(box.left() + 40, box.bottom() + 1))
        << "the frame leaves the box";
    // The text under the caption keeps clear of the top edge.
    const QRect text = ink_box(px_rect(kGroups.items[i + 1]));
    ASSERT_FALSE(text.isEmpty());
    EXPECT_GE(text.top() - *line, 14) << "the text nearly touches the top edge";
  }
}

// The platform's rectangles and the widgets shown for them, group boxes included.
TEST_F(GroupBoxView, EveryControlKeepsItsTemplateRectangle) {
  QWidget* top = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == QStringLiteral("group boxes")) top = w;
  ASSERT_NE(top, nullptr);
  std::vector<QRect> shown;
  for (QWidget* child : top->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (child->isVisible()) shown.push_back(child->geometry());
  EXPECT_EQ(shown.size(), kGroups.items.size());

  RECT window{};
  ASSERT_TRUE(GetWindowRect(dialog_, &window));
  std::vector<HWND> controls;
  {
    std::lock_guard lock(user::window_lock());
    controls = user::find_window(dialog_)->children;
  }
  ASSERT_EQ(controls.size(), kGroups.items.size());
  for (size_t i = 0; i < controls.size(); ++i) {
    const auto& item = kGroups.items[i];
    SCOPED_TRACE(QString::fromWCharArray(item.text).toStdString());
    const QRect expected = px_rect(item);
    EXPECT_NE(std::find(shown.begin(), shown.end(), expected), shown.end())
        << "no widget at " << expected.x() << "," << expected.y() << " " << expected.width() << "x"
        << expected.height();
    RECT r{};
    ASSERT_TRUE(GetWindowRect(controls[i], &r));
    EXPECT_EQ(QRect(r.left - window.left, r.top - window.top, r.right - r.left, r.bottom - r.top), expected);
  }
}

}  // namespace
