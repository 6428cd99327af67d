// Dialog 107 of Omnicheck: the speaker, earjack and microphone test.
#include "omnicheck_resource.h"
#include "test_dialog_frame.h"

namespace {

using namespace omnicheck_resources;

// Four group boxes in a two-by-two grid hold the internal speaker and earjack tests above (y 7)
// and the built-in and external microphone tests below (y 138). Each has an instruction text, a
// status text with its own id so it can be addressed unlike the IDC_STATIC texts, a Start button,
// and two result buttons in one row. The speaker sections use Left Error and Right Error; the
// microphone sections use OK and Error. Button steps differ: 75 units in the left sections (19,
// 94, 169) and 73 in the right ones (268, 341, 414), so moving a row needs its own offsets.
const user::DialogTemplate kSoundTestDialog{
    L"",
    kTestDialogStyle,
    0,
    0, 0, kTestDialogWidth, kTestDialogHeight, 9, kTestDialogFace,
    {
        {IDC_STATIC, user::kButtonClass, L"내부 스피커", kGroupBox, 7, 7, 233, 115},
        {IDC_STATIC, user::kStaticClass,
         L"내부스피커를 검사합니다. '시작'을 누르면\n좌측우측순서로 소리가 출력됩니다.\n오류발생시 해당버튼을 누르세요.",
         kStatic, 20, 21, 173, 34},
        {IDC_STATIC_SPEAKER, user::kStaticClass, L"테스트를 시작합니다.", kStatic, 20, 58, 180, 8},
        {IDC_BTN_SPEAKER_START, user::kButtonClass, L"시 작", kButton, 19, 79, 60, 30},
        {IDC_BTN_SPEAKER_LEFT_ERROR, user::kButtonClass, L"Left Error", kButton, 94, 79, 60, 30},
        {IDC_BTN_SPEAKER_RIGHT_ERROR, user::kButtonClass, L"Right Error", kButton, 169, 79, 60, 30},
        {IDC_STATIC, user::kButtonClass, L"외부 스피커", kGroupBox, 252, 7, 233, 116},
        {IDC_STATIC, user::kStaticClass,
         L"Earjack을 검사합니다. '시작'을 누르면\n좌측우측순서로 소리가 출력됩니다.\n오류발생시 해당버튼을 누르세요.",
         kStatic, 274, 23, 173, 34},
        {IDC_STATIC_EARJACK, user::kStaticClass, L"테스트를 시작합니다.", kStatic, 274, 58, 164, 8},
        {IDC_BTN_EARJACK_START, user::kButtonClass, L"시 작", kButton, 268, 79, 60, 30},
        {IDC_BTN_EARJACK_LEFT_ERROR, user::kButtonClass, L"Left Error", kButton, 341, 79, 60, 30},
        {IDC_BTN_EARJACK_RIGHT_ERROR, user::kButtonClass, L"Right Error", kButton, 414, 79, 60, 30},
        {IDC_STATIC, user::kButtonClass, L"내장 마이크", kGroupBox, 6, 138, 233, 115},
        {IDC_STATIC, user::kStaticClass,
         L"마이크를 검사합니다. 외부마이크를 해제하시고\n'시작'을 누르면3초가량 녹음 후\n자동 재생됩니다.\n재생완료 후 "
         L"해당 버튼을 누르세요.",
         kStatic, 19, 152, 173, 34},
        {IDC_STATIC_MIC, user::kStaticClass, L"테스트를 시작합니다.", kStatic, 18, 196, 180, 8},
        {IDC_BTN_MIC_START, user::kButtonClass, L"시 작", kButton, 18, 213, 60, 30},
        {IDC_BTN_MIC_OK, user::kButtonClass, L"O K", kButton, 93, 213, 60, 30},
        {IDC_BTN_MIC_ERROR, user::kButtonClass, L"Error", kButton, 168, 213, 60, 30},
        {IDC_STATIC, user::kButtonClass, L"외부 마이크", kGroupBox, 251, 138, 233, 115},
        {IDC_STATIC, user::kStaticClass,
         L"외부마이크를 검사합니다. 외부마이크를 장착하시고\n'시작'을 누르면3초가량 녹음 후\n자동 재생됩니다.\n재생완료 "
         L"후 해당 버튼을 누르세요.",
         kStatic, 273, 152, 173, 34},
        {IDC_STATIC_EXT_MIC, user::kStaticClass, L"테스트를 시작합니다.", kStatic, 273, 196, 180, 8},
        {IDC_BTN_EXT_MIC_START, user::kButtonClass, L"시 작", kButton, 267, 213, 60, 30},
        {IDC_BTN_EXT_MIC_OK, user::kButtonClass, L"O K", kButton, 340, 213, 60, 30},
        {IDC_BTN_EXT_MIC_ERROR, user::kButtonClass, L"Error", kButton, 413, 213, 60, 30},
        {IDOK, user::kButtonClass, L"OK", kDefaultButton, kOkX, kButtonY, kButtonWidth, kButtonHeight},
        {IDCANCEL, user::kButtonClass, L"Cancel", kButton, kCancelX, kButtonY, kButtonWidth, kButtonHeight},
    }};

// Binds IDD_SOUND_TEST to kSoundTestDialog through the file's own kRegistration in the unnamed
// namespace.
const user::TemplateRegistration kRegistration(IDD_SOUND_TEST, &kSoundTestDialog);

}  // namespace
