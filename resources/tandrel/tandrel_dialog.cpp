// Dialog template 102 of the Bluetooth module set-up test.
#include "tandrel_resource.h"
#include "user/dialog_template.h"

namespace {

// These are defined locally with the same flags as kStatic and kButton in test_dialog_frame.h,
// which this file does not include.
constexpr DWORD kStatic = WS_VISIBLE | SS_LEFT | WS_GROUP;
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// Six set-up buttons run along y 39, each with a 12-by-8 '-----' status text at y 94 roughly below
// it. SET config and its status sit below on the left. The statuses have ids of their own, unlike
// the instruction text. IDC_QUERY_CONFIG from the resource header has no control here.
const user::DialogTemplate kTandrelDialog{
    L"Tandrel",
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    WS_EX_APPWINDOW | WS_EX_CAPTIONOKBTN,
    0, 0, 391, 188, 9, L"MS Shell Dlg",
    {
        {IDC_STATIC, user::kStaticClass,
         L"버튼을 하나씩 눌러주세요. 마지막에 SET버튼을 누르면 설정상태가 버튼아래 표시됩니다.(모두 OK이어야 함)",
         kStatic, 16, 7, 350, 22},
        {IDC_BT_RESET, user::kButtonClass, L"BT RESET", kButton, 16, 39, 50, 45},
        {IDC_MUX1, user::kButtonClass, L"MUX 1", kButton, 76, 39, 50, 45},
        {IDC_SET_HDP, user::kButtonClass, L"SET HDP", kButton, 137, 39, 50, 45},
        {IDC_SSP, user::kButtonClass, L"SSP", kButton, 200, 39, 50, 44},
        {IDC_AUTH, user::kButtonClass, L"Auth", kButton, 262, 39, 50, 43},
        {IDC_SET_NAME, user::kButtonClass, L"SET NAME", kButton, 331, 39, 50, 43},
        {IDC_STATUS_RESET, user::kStaticClass, L"-----", kStatic, 30, 94, 12, 8},
        {IDC_STATUS_MUX, user::kStaticClass, L"-----", kStatic, 93, 94, 12, 8},
        {IDC_STATUS_HDP, user::kStaticClass, L"-----", kStatic, 153, 94, 12, 8},
        {IDC_STATUS_SSP, user::kStaticClass, L"-----", kStatic, 217, 94, 12, 8},
        {IDC_STATUS_AUTH, user::kStaticClass, L"-----", kStatic, 278, 94, 12, 8},
        {IDC_STATUS_NAME, user::kStaticClass, L"-----", kStatic, 339, 94, 12, 8},
        {IDC_SET_CONFIG, user::kButtonClass, L"SET config", kButton, 17, 113, 50, 45},
        {IDC_STATUS_CONFIG, user::kStaticClass, L"-----", kStatic, 27, 164, 12, 8},
        {IDC_SET, user::kButtonClass, L"SET", kButton, 274, 121, 50, 43},
        {IDC_EXIT, user::kButtonClass, L"X", kButton, 333, 123, 50, 43},
    }};

// Binds IDD_TANDREL_DIALOG to this template at static initialisation.
const user::TemplateRegistration kRegistration(IDD_TANDREL_DIALOG, &kTandrelDialog);

}  // namespace
