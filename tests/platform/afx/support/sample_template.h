// The sample dialog template of the tests: Hangul text, buttons, a check box and
// a list box, a hidden and a disabled button.
#pragma once

#include "user/dialog_template.h"
#include "winuser.h"

namespace sample {

// The IDD values are the keys register_templates maps to the templates; the IDC values match the
// control entries below.
inline constexpr int IDD_SAMPLE = 102;
inline constexpr int IDD_CHILD = 103;
inline constexpr int IDC_TEXT = 1000;
inline constexpr int IDC_EXIT = 1001;
inline constexpr int IDC_ADD = 1002;
inline constexpr int IDC_HIDDEN = 1003;
inline constexpr int IDC_DISABLED = 1004;
inline constexpr int IDC_LIST = 1014;
inline constexpr int IDC_CHECK = 1021;

inline const user::DialogTemplate& sample_template() {
  // Sizes are in dialog units, which the tests expect as x * 2 and y * 7/4 pixels, so 395 x 149
  // gives a 790 x 261 client area. Add is the default push button, so Enter clicks it; Hidden
  // lacks WS_VISIBLE and Off carries WS_DISABLED, so neither takes a click.
  static const user::DialogTemplate t{
      L"Sample",
      WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
      WS_EX_APPWINDOW | WS_EX_CAPTIONOKBTN,
      0, 0, 395, 149, 9, L"MS Shell Dlg",
      {
          {IDC_TEXT, user::kStaticClass, L"혈당계를 연결하세요", WS_VISIBLE | SS_LEFT | WS_GROUP, 7, 7, 200, 40},
          {IDC_EXIT, user::kButtonClass, L"X", WS_VISIBLE | WS_TABSTOP, 338, 105, 50, 37},
          {IDC_ADD, user::kButtonClass, L"Add", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 280, 105, 50, 37},
          {IDC_HIDDEN, user::kButtonClass, L"Hidden", WS_TABSTOP, 220, 105, 50, 37},
          {IDC_DISABLED, user::kButtonClass, L"Off", WS_VISIBLE | WS_DISABLED, 160, 105, 50, 37},
          {IDC_CHECK, user::kButtonClass, L"홈", WS_VISIBLE | BS_AUTOCHECKBOX, 27, 55, 24, 10},
          {IDC_LIST, user::kListBoxClass, nullptr,
           WS_VISIBLE | LBS_NOSEL | WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, 220, 7, 160, 90},
          {IDC_STATIC, user::kButtonClass, L" 그룹 ", WS_VISIBLE | BS_GROUPBOX, 5, 50, 100, 40},
      }};
  return t;
}

// A full-screen child dialog without caption: OK and Cancel.
inline const user::DialogTemplate& child_template() {
  // Has no caption and no list box; OK is the default button, so Enter ends it with IDOK.
  static const user::DialogTemplate t{
      nullptr, WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 0, 0, 505, 339, 9, L"Microsoft Sans Serif",
      {
          {IDOK, user::kButtonClass, L"OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 162, 300, 60, 30},
          {IDCANCEL, user::kButtonClass, L"Cancel", WS_VISIBLE | WS_TABSTOP, 290, 300, 60, 30},
      }};
  return t;
}

// Both must be registered before a dialog is created from these IDs; the test SetUp calls this
// before every test, registering the same templates again.
inline void register_templates() {
  user::register_dialog_template(IDD_SAMPLE, &sample_template());
  user::register_dialog_template(IDD_CHILD, &child_template());
}

}  // namespace sample
