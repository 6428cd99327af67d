// Dialog 102 of Glimmet: the one large status text and "X".
// Icon 128 (IDR_MAINFRAME) is the application icon; the window layer does not
// draw icons, so it has no image data here.
#include "glimmet_resource.h"
#include "user/dialog_template.h"

namespace {

constexpr DWORD kDialogStyle =
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
constexpr DWORD kDialogExStyle = WS_EX_APPWINDOW | WS_EX_CAPTIONOKBTN;
constexpr DWORD kStaticStyle = WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP;
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

const user::DialogTemplate kGlimmetDialog{
    L"Glimmet",
    kDialogStyle,
    kDialogExStyle,
    0, 0, 395, 149, 9, L"MS Shell Dlg",
    {
        {IDC_STATIC_TEXT, user::kStaticClass, L"혈당계를 제품 후면의 삽입부에 연결하세요. ", kStaticStyle, 7, 7,
         381, 95},
        {IDC_BUTTON_EXIT, user::kButtonClass, L"X", kButtonStyle, 338, 105, 50, 37},
    }};

const user::TemplateRegistration kRegistration(IDD_GLIMMET_DIALOG, &kGlimmetDialog);

}  // namespace
