// Dialog 102 of Omnicheck: the test buttons with their descriptions, the result
// list and the exit button. Icon 128 (IDR_MAINFRAME) is the application icon; the
// window layer does not draw icons, so it has no image data here.
#include "omnicheck_resource.h"
#include "test_dialog_frame.h"

namespace {

using namespace omnicheck_resources;

// The main dialog drops WS_CAPTION and WS_SYSMENU, so no caption bar shows the "Omnicheck" title.
// It adds DS_SETFOREGROUND, which kTestDialogStyle lacks.
constexpr DWORD kDialogStyle = WS_POPUP | WS_VISIBLE | DS_MODALFRAME | DS_SETFOREGROUND | DS_SETFONT;
// Used only for the batch-test and Serial & MAC buttons, which therefore start greyed out.
constexpr DWORD kDisabledButton = kButton | WS_DISABLED;
// LBS_NOSEL shows results without letting a line be selected. LBS_NOINTEGRALHEIGHT keeps the list
// at exactly the 267 units given below instead of shrinking it to whole lines. WS_VSCROLL lets a
// long result log scroll.
constexpr DWORD kResultList = WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOSEL | LBS_NOINTEGRALHEIGHT;

// The individual tests form a grid of description and button pairs 30 units apart (rows y 146 to
// 296), in columns at x 14/75 and x 150/212. They sit inside the group box reaching x 283 and y
// 326. The result list runs from x 286 to 500, with IDC_STATIC_TITLE as its 12-unit heading just
// above. Captions write '&&' for a literal '&', since Win32 dialog text reserves a single '&' for
// mnemonics. The bottom-left Empty button is IDC_BTN_EMPTY3 and the bottom-right one is
// IDC_BTN_EMPTY2.
const user::DialogTemplate kOmnicheckDialog{
    L"Omnicheck",
    kDialogStyle,
    WS_EX_APPWINDOW,
    0, 0, kTestDialogWidth, kTestDialogHeight, 9, kTestDialogFace,
    {
        {IDC_STATIC, user::kStaticClass, L"일괄 검사를 시작합니다.", kStatic, 14, 72, 49, 45},
        {IDC_BTN_BATCH_TEST, user::kButtonClass, L"검사 시작..", kDisabledButton, 66, 72, 62, 44},
        {IDC_STATIC, user::kStaticClass, L"Serial 및 MAC 정보를 입력합니다.\n중복입력에 주의하십시오.", kStatic,
         150, 72, 56, 45},
        {IDC_BTN_SERIAL_MAC, user::kButtonClass, L"Serial && MAC ", kDisabledButton, 212, 72, 62, 44},
        {IDC_STATIC, user::kStaticClass, L"전면에 표시되는 색상의 이상을 검사합니다.", kStatic, 14, 146, 56, 24},
        {IDC_BTN_LCD_TEST, user::kButtonClass, L"LCD.", kButton, 75, 146, 62, 24},
        {IDC_STATIC, user::kStaticClass, L"Touch 눌림상태를 검사합니다.", kStatic, 150, 146, 56, 24},
        {IDC_BTN_TOUCH_TEST, user::kButtonClass, L"Touch.", kButton, 212, 146, 62, 24},
        {IDC_STATIC, user::kStaticClass, L"전면버튼, Key, LED상태를 검사합니다.", kStatic, 14, 176, 56, 24},
        {IDC_BTN_KEY_TEST, user::kButtonClass, L"Key && LED.", kButton, 75, 176, 62, 24},
        {IDC_STATIC, user::kStaticClass, L"Speaker, earjack, MIC를 검사를 합니다.", kStatic, 150, 176, 56, 24},
        {IDC_BTN_SOUND_TEST, user::kButtonClass, L"Sound && MIC.", kButton, 212, 176, 62, 24},
        {IDC_STATIC, user::kStaticClass, L"UART, USB, SD Card를 검사합니다.", kStatic, 14, 206, 56, 24},
        {IDC_BTN_UART_TEST, user::kButtonClass, L"UART && USB && SD.", kButton, 75, 206, 62, 24},
        {IDC_STATIC, user::kStaticClass, L"외부전원 및 Backlight 상태를 검사합니다.", kStatic, 150, 206, 56, 24},
        {IDC_BTN_POWER_TEST, user::kButtonClass, L"Power && Backlight", kButton, 212, 206, 62, 24},
        {IDC_STATIC, user::kStaticClass, L"내장 카메라의 이상여부를 검사합니다.", kStatic, 14, 236, 56, 24},
        {IDC_BTN_CAMERA, user::kButtonClass, L"Camera.", kButton, 75, 236, 62, 24},
        {IDC_STATIC, user::kStaticClass, L"유/무선 연결 상태를 검사합니다.", kStatic, 150, 236, 56, 24},
        {IDC_BTN_LAN_TEST, user::kButtonClass, L"LAN && WiFi.", kButton, 212, 236, 62, 24},
        {IDC_STATIC, user::kStaticClass, L"블루투스를 초기화합니다.", kStatic, 14, 266, 56, 24},
        {IDC_BTN_BT_INIT, user::kButtonClass, L"BT 초기화", kButton, 75, 266, 62, 24},
        {IDC_STATIC, user::kStaticClass, L"Empty.", kStatic, 150, 266, 56, 24},
        {IDC_BTN_EMPTY1, user::kButtonClass, L"Empty.", kButton, 212, 266, 62, 24},
        {IDC_STATIC, user::kStaticClass, L"Empty.", kStatic, 14, 296, 56, 24},
        {IDC_BTN_EMPTY3, user::kButtonClass, L"Empty.", kButton, 75, 296, 62, 24},
        {IDC_STATIC, user::kStaticClass, L"Empty.", kStatic, 150, 296, 56, 24},
        {IDC_BTN_EMPTY2, user::kButtonClass, L"Empty.", kButton, 212, 296, 62, 24},
        {IDC_STATIC, user::kStaticClass,
         L"장비 검사 프로그램\n==========================================\n일괄 검사와 개별 검사로 나누어 진행할 수 "
         L"있습니다.\n검사의 결과는 바로확인이 가능하고 \nSerial Number를 기준으로 하는 File로 저장됩니다.",
         kStatic, 6, 10, 274, 45},
        {IDC_STATIC, user::kButtonClass, L" 일괄 검사 ", kGroupBox, 7, 58, 126, 68},
        {IDC_STATIC, user::kButtonClass, L" 개별 검사 ", kGroupBox, 7, 134, 276, 192},
        {IDC_STATIC, user::kButtonClass, L" 정보 쓰기 ", kGroupBox, 142, 58, 140, 68},
        {IDC_LIST_RESULT, user::kListBoxClass, L"", kResultList, 286, 58, 214, 267},
        {IDC_BTN_EXIT, user::kButtonClass, L"종  료..", kButton, 438, 10, 62, 24},
        {IDC_STATIC_TITLE, user::kStaticClass, L"Static", kStatic, 286, 41, 214, 12},
    }};

// Binds IDD_OMNICHECK_DIALOG to the main template. The object exists only for its construction, so
// nothing refers to it by name.
const user::TemplateRegistration kRegistration(IDD_OMNICHECK_DIALOG, &kOmnicheckDialog);

}  // namespace
