// Dialog 104 of Omnicheck: the touch target test; "OK" moved right, "Cancel" hidden.
#include "omnicheck_resource.h"
#include "test_dialog_frame.h"

namespace {

using namespace omnicheck_resources;

constexpr int kTouchOkX = 228;

const user::DialogTemplate kTouchTestDialog{
    L"",
    kTestDialogStyle,
    0,
    0, 0, kTestDialogWidth, kTestDialogHeight, 9, kTestDialogFace,
    {
        {IDOK, user::kButtonClass, L"OK", kDefaultButton, kTouchOkX, kButtonY, kButtonWidth, kButtonHeight},
        {IDCANCEL, user::kButtonClass, L"Cancel", kButton & ~WS_VISIBLE, kCancelX, kButtonY, kButtonWidth,
         kButtonHeight},
    }};

const user::TemplateRegistration kRegistration(IDD_TOUCH_TEST, &kTouchTestDialog);

}  // namespace
