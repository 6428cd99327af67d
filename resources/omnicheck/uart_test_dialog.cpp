// Dialog 106 of Omnicheck: the meter-port UART, USB storage and SD card test.
#include "omnicheck_resource.h"
#include "test_dialog_frame.h"

namespace {

using namespace omnicheck_resources;

// Four 221-by-123 group boxes in a two-by-two grid cover the meter and pressure ports above and
// USB storage and SD card below. Each holds an instruction, a 199-wide status text with its own
// id, and a Start button at x 90 or 306, at y 84 above and y 222 below. Positions differ by a unit
// between boxes: the left boxes sit at x 7 and 6, the right at 241 and 240, and the top statuses
// at y 60 and 58.
const user::DialogTemplate kUartTestDialog{
    L"",
    kTestDialogStyle,
    0,
    0, 0, kTestDialogWidth, kTestDialogHeight, 9, kTestDialogFace,
    {
        {IDC_STATIC, user::kButtonClass, L"혈당계 테스트", kGroupBox, 7, 7, 221, 123},
        {IDC_STATIC, user::kStaticClass,
         L"혈당계쪽 통신 포트를 테스트 합니다.\n\n'시작'을 누르면 진행되며 결과는 아래에 표시됩니다.", kStatic, 18, 24,
         199, 25},
        {IDC_STATIC_COM2, user::kStaticClass, L"테스트를 시작합니다.", kStatic, 18, 60, 199, 12},
        {IDC_BTN_COM2_START, user::kButtonClass, L"시  작", kButton, 90, 84, 60, 30},
        {IDC_STATIC, user::kButtonClass, L"혈압계 테스트", kGroupBox, 241, 7, 221, 123},
        {IDC_STATIC, user::kStaticClass,
         L"혈압계쪽 통신 포트를 테스트 합니다.\n\n'시작'을 누르면 진행되며 결과는 아래에 표시됩니다.", kStatic, 252, 24,
         199, 25},
        {IDC_STATIC_COM6, user::kStaticClass, L"테스트를 시작합니다.", kStatic, 252, 58, 199, 12},
        {IDC_BTN_COM6_START, user::kButtonClass, L"시  작", kButton, 306, 84, 60, 30},
        {IDC_STATIC, user::kButtonClass, L"USB Storage Test", kGroupBox, 6, 144, 221, 123},
        {IDC_STATIC, user::kStaticClass,
         L"USB Storage의 인식, 쓰기, 삭제 테스트를 진행합니다. \n\n'시작'을 누르면 진행되며 결과는 아래에 표시됩니다.",
         kStatic, 18, 162, 199, 25},
        {IDC_STATIC_USB, user::kStaticClass, L"테스트를 시작합니다.", kStatic, 18, 196, 199, 12},
        {IDC_BTN_USB_START, user::kButtonClass, L"시  작", kButton, 90, 222, 60, 30},
        {IDC_STATIC, user::kButtonClass, L"SD Card Test", kGroupBox, 240, 144, 221, 123},
        {IDC_STATIC, user::kStaticClass,
         L"SD Card의 인식, 쓰기, 삭제 테스트를 진행합니다. \n\n'시작'을 누르면 진행되며 결과는 아래에 표시됩니다.",
         kStatic, 251, 162, 199, 25},
        {IDC_STATIC_SD, user::kStaticClass, L"테스트를 시작합니다.", kStatic, 252, 196, 199, 12},
        {IDC_BTN_SD_START, user::kButtonClass, L"시  작", kButton, 306, 222, 60, 30},
        {IDOK, user::kButtonClass, L"OK", kDefaultButton, kOkX, kButtonY, kButtonWidth, kButtonHeight},
        {IDCANCEL, user::kButtonClass, L"Cancel", kButton, kCancelX, kButtonY, kButtonWidth, kButtonHeight},
    }};

// Binds IDD_UART_TEST to kUartTestDialog at static initialisation.
const user::TemplateRegistration kRegistration(IDD_UART_TEST, &kUartTestDialog);

}  // namespace
