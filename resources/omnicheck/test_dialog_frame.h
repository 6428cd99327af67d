// What the templates of the test dialogs share: a full-screen-sized popup without
// caption bar and the OK and Cancel buttons at the bottom.
#pragma once

#include "user/dialog_template.h"

namespace omnicheck_resources {

constexpr DWORD kTestDialogStyle = WS_POPUP | DS_SETFONT;
constexpr int kTestDialogWidth = 505;
constexpr int kTestDialogHeight = 339;
constexpr const wchar_t* kTestDialogFace = L"Microsoft Sans Serif";

constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDefaultButton = WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr DWORD kStatic = WS_VISIBLE | SS_LEFT | WS_GROUP;
constexpr DWORD kGroupBox = WS_VISIBLE | BS_GROUPBOX;
constexpr DWORD kCheckBox = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;

constexpr int kButtonY = 300, kButtonWidth = 60, kButtonHeight = 30;
constexpr int kOkX = 162, kCancelX = 290;

}  // namespace omnicheck_resources
