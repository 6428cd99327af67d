// Dialog 103 of Omnicheck: the LCD colour test; only "OK" and "Error".
#include "omnicheck_resource.h"
#include "test_dialog_frame.h"

namespace {

using namespace omnicheck_resources;

const user::DialogTemplate kLcdTestDialog{
    L"",
    kTestDialogStyle,
    0,
    0, 0, kTestDialogWidth, kTestDialogHeight, 9, kTestDialogFace,
    {
        {IDOK, user::kButtonClass, L"OK", kDefaultButton, kOkX, kButtonY, kButtonWidth, kButtonHeight},
        {IDCANCEL, user::kButtonClass, L"Error", kButton, kCancelX, kButtonY, kButtonWidth, kButtonHeight},
    }};

const user::TemplateRegistration kRegistration(IDD_LCD_TEST, &kLcdTestDialog);

}  // namespace
