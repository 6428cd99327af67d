// The application object that dialogs under test ask for their icons and main window.
#include "afxwin.h"

namespace {

class TestApp : public CWinApp {};
TestApp theTestApp;

}  // namespace
