// Dialog 108 of Omnicheck: the external power, LED and backlight test. Unlike the
// other test dialogs it is set in "MS Sans Serif".
#include "omnicheck_resource.h"
#include "test_dialog_frame.h"

namespace {

using namespace omnicheck_resources;

// Uses MS Sans Serif instead of kTestDialogFace. Dialog units derive from the dialog font, so the
// same numbers may lay out at a slightly different size than in the other test dialogs. Two
// 240-wide group boxes split the dialog at x 6 to 246 and x 252 to 492, both ending at y 264.
// IDC_STATIC_LEVEL spans x 344 to 402, between Brighter (x 276 to 336) and Darker (x 410 to 470),
// so a longer level text has 58 units before it nears Darker. The backlight Error button is listed
// before its OK.
const user::DialogTemplate kPowerTestDialog{
    L"",
    kTestDialogStyle,
    0,
    0, 0, kTestDialogWidth, kTestDialogHeight, 9, L"MS Sans Serif",
    {
        {IDC_BTN_POWER_OK, user::kButtonClass, L"정 상", kButton, 26, 108, 60, 30},
        {IDC_BTN_POWER_ERROR, user::kButtonClass, L"오 류", kButton, 163, 108, 60, 30},
        {IDC_STATIC, user::kStaticClass,
         L"LCD 우측상단 가장 오른쪽 LED를 검사합니다.\n\n켜져있으면 정상으로 꺼져있으면 오류입니다", kStatic, 28, 163,
         171, 33},
        {IDC_BTN_POWER_LED_OK, user::kButtonClass, L"정 상", kButton, 26, 210, 60, 30},
        {IDC_BTN_POWER_LED_ERROR, user::kButtonClass, L"오 류", kButton, 163, 210, 60, 30},
        {IDC_BTN_BRIGHTER, user::kButtonClass, L"밝게", kButton, 276, 108, 60, 30},
        {IDC_BTN_DARKER, user::kButtonClass, L"어둡게", kButton, 410, 108, 60, 30},
        {IDC_BTN_BACKLIGHT_ERROR, user::kButtonClass, L"오 류", kButton, 410, 210, 60, 30},
        {IDC_BTN_BACKLIGHT_OK, user::kButtonClass, L"정 상", kButton, 276, 210, 60, 30},
        {IDC_STATIC_LEVEL, user::kStaticClass, L"현재 밝기 :  ", kStatic, 344, 119, 58, 8},
        {IDOK, user::kButtonClass, L"OK", kDefaultButton, kOkX, kButtonY, kButtonWidth, kButtonHeight},
        {IDCANCEL, user::kButtonClass, L"Cancel", kButton, kCancelX, kButtonY, kButtonWidth, kButtonHeight},
        {IDC_STATIC, user::kStaticClass,
         L"외부 전원을 검사합니다. 전원부분의 스위치를 이용하여\n\nOn, Off 동작을 수행합니다.\n\n아래의 메세지를 보고 "
         L"결과를 확인합니다.",
         kStatic, 27, 25, 171, 48},
        {IDC_STATIC_POWER, user::kStaticClass, L"테스트를 시작합니다.", kStatic, 24, 90, 166, 8},
        {IDC_STATIC, user::kStaticClass,
         L"밝기 조절을 검사합니다.\n\n아래 '밝게' 버튼과 '어둡게'버튼을 눌러 검사합니다.\n\n'2'가 가장어둡고 '31'이 "
         L"가장밝습니다.",
         kStatic, 276, 25, 155, 53},
        {IDC_STATIC, user::kButtonClass, L"외부 전원", kGroupBox, 6, 6, 240, 258},
        {IDC_STATIC, user::kButtonClass, L"밝기 조절", kGroupBox, 252, 6, 240, 258},
    }};

// Binds IDD_POWER_TEST to kPowerTestDialog when static objects are constructed.
const user::TemplateRegistration kRegistration(IDD_POWER_TEST, &kPowerTestDialog);

}  // namespace
