// Dialog 102 of Quarrow: four buttons that start the test programs and "X".
// Icon 128 (IDR_MAINFRAME) is the application icon; the window layer does not
// draw icons, so it has no image data here.
#include "quarrow_resource.h"
#include "user/dialog_template.h"

namespace {

constexpr DWORD kDialogStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kDialogExStyle = WS_EX_CAPTIONOKBTN | WS_EX_APPWINDOW;
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

const user::DialogTemplate kQuarrowDialog{
    L"Quarrow",
    kDialogStyle,
    kDialogExStyle,
    0, 0, 350, 239, 9, L"MS Shell Dlg",
    {
        {IDC_BUTTON_BASIC, user::kButtonClass, L"기본테스트", kButtonStyle, 38, 7, 112, 73},
        {IDC_BUTTON_BLUETOOTH, user::kButtonClass, L"블루투스 테스트", kButtonStyle, 171, 7, 112, 73},
        {IDC_BUTTON_GLUCOSE, user::kButtonClass, L"혈당 테스트", kButtonStyle, 38, 99, 112, 73},
        {IDC_BUTTON_PRESSURE, user::kButtonClass, L"혈압 테스트", kButtonStyle, 170, 99, 112, 73},
        {IDC_BUTTON_EXIT, user::kButtonClass, L"X", kButtonStyle, 295, 7, 50, 37},
    }};

const user::TemplateRegistration kRegistration(IDD_QUARROW_DIALOG, &kQuarrowDialog);

}  // namespace
