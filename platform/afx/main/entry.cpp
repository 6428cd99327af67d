// The program entry of a dialog program: one Qt application on the user-interface
// thread (offscreen when there is no display), the UI automation endpoint, then
// the application object's InitInstance and, if it asks for one, its message loop.
#include <QApplication>

#include <cstdlib>

#include "afxwin.h"
#include "user/automation.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qt(argc, argv);
  user::automation::start();
  int code = 0;
  CWinApp* app = AfxGetApp();
  if (!app) {
    code = 1;
  } else if (app->InitApplication() && app->InitInstance()) {
    code = app->Run();
  } else {
    code = app->ExitInstance();
  }
  user::automation::stop();
  return code;
}
