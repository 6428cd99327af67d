// Dialog 109 of Omnicheck: the wired and wireless LAN test, which starts the SD
// card's FTP test program.
#include "omnicheck_resource.h"
#include "test_dialog_frame.h"

namespace {

using namespace omnicheck_resources;

// Two captioned group boxes, each 230 wide, split the dialog at x 7 to 237 and x 246 to 476. Each
// holds a numbered instruction text, a Start button at y 113, and OK and Error buttons at y 180,
// above the shared OK and Cancel row. The long instructions are adjacent wide literals, joined
// into one string at compile time.
const user::DialogTemplate kLanTestDialog{
    L"",
    kTestDialogStyle,
    0,
    0, 0, kTestDialogWidth, kTestDialogHeight, 9, kTestDialogFace,
    {
        {IDC_STATIC, user::kButtonClass, L"유선랜 검사", kGroupBox, 7, 7, 230, 218},
        {IDC_STATIC, user::kStaticClass,
         L"유선랜을 검사합니다. 아래와 같은 순서로 진행합니다.\n\n    1. 유선랜선을 연결합니다.\n    2. '시 작'을 "
         L"누릅니다.\n    3. Ostrand를 진행합니다.\n    4. 검사결과에 따라 'OK','Error'를 판단합니다.",
         kStatic, 29, 31, 181, 48},
        {IDC_BTN_WIRED_START, user::kButtonClass, L"시 작", kButton, 84, 113, 60, 30},
        {IDC_BTN_WIRED_OK, user::kButtonClass, L"OK", kButton, 33, 180, 60, 30},
        {IDC_BTN_WIRED_ERROR, user::kButtonClass, L"Error", kButton, 136, 180, 60, 30},
        {IDC_STATIC, user::kButtonClass, L"무선랜 검사", kGroupBox, 246, 7, 230, 218},
        {IDC_STATIC, user::kStaticClass,
         L"무선랜을 검사합니다. 아래와 같은 순서로 진행합니다.\n\n    1. '시 작'을 누릅니다.\n    2. WiFi를 AP에 "
         L"연결합니다.\n    3. Ostrand를 진행합니다.\n    4.VevEdado 상단 4번째 LED를 확인합니다.\n    "
         L"5.검사결과에 따라 'OK','Error'를 판단합니다.",
         kStatic, 265, 24, 181, 65},
        {IDC_BTN_WIRELESS_START, user::kButtonClass, L"시 작", kButton, 340, 113, 60, 30},
        {IDC_BTN_WIRELESS_OK, user::kButtonClass, L"OK", kButton, 284, 180, 60, 30},
        {IDC_BTN_WIRELESS_ERROR, user::kButtonClass, L"Error", kButton, 399, 180, 60, 30},
        {IDOK, user::kButtonClass, L"OK", kDefaultButton, kOkX, kButtonY, kButtonWidth, kButtonHeight},
        {IDCANCEL, user::kButtonClass, L"Cancel", kButton, kCancelX, kButtonY, kButtonWidth, kButtonHeight},
    }};

// Binds IDD_LAN_TEST to kLanTestDialog. The template is a namespace-scope constant, so the pointer
// stays valid for the whole run.
const user::TemplateRegistration kRegistration(IDD_LAN_TEST, &kLanTestDialog);

}  // namespace
