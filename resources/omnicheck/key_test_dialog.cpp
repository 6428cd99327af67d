// Dialog 105 of Omnicheck: the key, switch and LED test. The check boxes are
// automatic, so a touch ticks or clears them too; "전원" is disabled.
#include "omnicheck_resource.h"
#include "test_dialog_frame.h"

namespace {

using namespace omnicheck_resources;

// Five front-key check boxes sit at y 55, 82 units apart (x 27, 109, 191, 273, 355), inside the
// top group box that spans x 6 to 493 of the 505-wide dialog. The LED Start, OK and Error buttons
// at x 264, 344 and 424 leave 20 units between the 60-wide buttons inside the lower right box (x
// 253 to 493). All five group boxes end by y 264, clear of the OK and Cancel row at kButtonY 300.
// Every static text and group box shares IDC_STATIC, so only the buttons and check boxes can be
// told apart by id. The group boxes come last and have no captions.
const user::DialogTemplate kKeyTestDialog{
    L"",
    kTestDialogStyle,
    0,
    0, 0, kTestDialogWidth, kTestDialogHeight, 9, kTestDialogFace,
    {
        {IDC_STATIC, user::kStaticClass,
         L"LED를 검사합니다. '시 작'을 누르면\n\nLCD 우측상단의 2번째 LED가 2회 점멸하는지 확인합니다.", kStatic, 264,
         183, 206, 26},
        {IDC_BTN_LED_START, user::kButtonClass, L"시 작", kButton, 264, 225, 60, 30},
        {IDC_BTN_LED_OK, user::kButtonClass, L"OK", kButton, 344, 225, 60, 30},
        {IDC_BTN_LED_ERROR, user::kButtonClass, L"Error", kButton, 424, 225, 60, 30},
        {IDOK, user::kButtonClass, L"OK", kDefaultButton, kOkX, kButtonY, kButtonWidth, kButtonHeight},
        {IDCANCEL, user::kButtonClass, L"Cancel", kButton, kCancelX, kButtonY, kButtonWidth, kButtonHeight},
        {IDC_STATIC, user::kStaticClass, L"외부 버튼을 검사합니다.\n\n전면의 버튼을 누르세요.", kStatic, 15, 20, 312,
         26},
        {IDC_CHECK_HOME, user::kButtonClass, L"홈", kCheckBox, 27, 55, 24, 10},
        {IDC_CHECK_CALL, user::kButtonClass, L"전화", kCheckBox, 109, 55, 31, 10},
        {IDC_CHECK_POWER, user::kButtonClass, L"전원", kCheckBox | WS_DISABLED, 191, 55, 31, 10},
        {IDC_CHECK_MEASURE, user::kButtonClass, L"측정", kCheckBox, 273, 55, 31, 10},
        {IDC_CHECK_EMERGENCY, user::kButtonClass, L"응급", kCheckBox, 355, 55, 31, 10},
        {IDC_CHECK_VOLUME_UP, user::kButtonClass, L"Up", kCheckBox, 27, 142, 25, 10},
        {IDC_CHECK_VOLUME_DOWN, user::kButtonClass, L"Down", kCheckBox, 109, 142, 33, 10},
        {IDC_CHECK_EXHAUST, user::kButtonClass, L"급속 배기", kCheckBox, 270, 138, 48, 10},
        {IDC_CHECK_GM_DETECT, user::kButtonClass, L"혈당계 감지", kCheckBox, 27, 232, 55, 10},
        {IDC_STATIC, user::kStaticClass, L"Volume key를 검사합니다.\n\n우측 아래면의 Volume key를 조작하십시오.",
         kStatic, 15, 105, 189, 26},
        {IDC_STATIC, user::kStaticClass, L"급속 배기 버튼을 검사합니다.\n\n우측면의 배기 버튼을 누르십시오.", kStatic,
         270, 105, 185, 26},
        {IDC_STATIC, user::kStaticClass, L"혈당계 감지부분을 검사합니다.\n\n감지 버튼을 누르십시오.", kStatic, 15, 183,
         189, 26},
        {IDC_STATIC, user::kButtonClass, L"", kGroupBox, 6, 7, 487, 75},
        {IDC_STATIC, user::kButtonClass, L"", kGroupBox, 6, 85, 240, 75},
        {IDC_STATIC, user::kButtonClass, L"", kGroupBox, 253, 85, 240, 75},
        {IDC_STATIC, user::kButtonClass, L"", kGroupBox, 6, 165, 240, 99},
        {IDC_STATIC, user::kButtonClass, L"", kGroupBox, 253, 165, 240, 99},
    }};

// Pairs IDD_KEY_TEST with the template through an object at namespace scope, built during static
// initialisation. The unnamed namespace lets each dialog file use the name kRegistration without a
// clash.
const user::TemplateRegistration kRegistration(IDD_KEY_TEST, &kKeyTestDialog);

}  // namespace
