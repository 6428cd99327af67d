// Dialog 102 of Presmor: the status text, the three buttons and the instruction.
#include "presmor_resource.h"
#include "user/dialog_template.h"

namespace {

// The styles as the binary template holds them.
constexpr DWORD kDialogStyle = 0x90C800C8;  // popup, visible, caption, system menu, modal frame, font
constexpr DWORD kDialogExStyle = 0x80040000;  // caption OK button, application window
constexpr DWORD kStaticStyle = 0x50020000;  // child, visible, group, left
constexpr DWORD kButtonStyle = 0x50010000;  // child, visible, tab stop

const user::DialogTemplate kPresmorDialog{
    L"Presmor",
    kDialogStyle,
    kDialogExStyle,
    0, 0, 342, 231, 9, L"MS Shell Dlg",
    {
        {IDC_STATIC_TEXT, user::kStaticClass, L"Static", kStaticStyle, 7, 7, 337, 94},
        {IDC_BUTTON_STOP, user::kButtonClass, L"멈춤", kButtonStyle, 130, 156, 79, 71},
        {IDC_BUTTON_START, user::kButtonClass, L"시작", kButtonStyle, 21, 156, 79, 71},
        {IDC_BUTTON_EXIT, user::kButtonClass, L"X", kButtonStyle, 273, 171, 64, 56},
        {IDC_STATIC, user::kStaticClass,
         L"테스트 완료: 혈압계와 연결이 되었다는 메시지가 나오고 시작명령, 배기버튼, 멈춤명령이 적용되면 "
         L"테스트 완료",
         kStaticStyle, 7, 105, 335, 43},
    }};

const user::TemplateRegistration kRegistration(IDD_PRESMOR_DIALOG, &kPresmorDialog);

}  // namespace
