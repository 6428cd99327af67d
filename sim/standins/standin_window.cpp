/*
 * Turns argv[0] into a window name. With the window layer, it shows one window under a Qt
 * application, with the automation endpoint running until the window is destroyed. Without that
 * layer it only waits through run_until_ended.
 */
#include "standin_window.h"

#include <cstdlib>

#include "exit_after.h"

#if STANDIN_HAVE_WINDOWS
#include <QApplication>

#include "user/automation.h"
#include "winbase.h"
#include "winuser.h"
#endif

namespace standin {

std::string program_name(const char* argv0) {
  std::string name = argv0 && *argv0 ? argv0 : "standin";
  auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  // The comparison is case-sensitive and needs more than the suffix alone, so "Lumivex.exe"
  // becomes "Lumivex" while "Lumivex.EXE" and ".exe" stay as they are.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}

#if STANDIN_HAVE_WINDOWS

namespace {

constexpr UINT_PTR kExitTimer = 1;

// Every way out ends in DestroyWindow. Esc and the Close button post WM_CLOSE, the exit timer
// destroys the window at once, and WM_DESTROY posts the quit that ends the loop in show.
LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      if (wparam == kExitTimer) DestroyWindow(hwnd);
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE) PostMessage(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wparam) == kCloseButton) PostMessage(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wparam, lparam);
  }
}

HMENU id_of(int id) { return reinterpret_cast<HMENU>(static_cast<intptr_t>(id)); }

int show(const std::string& name, const std::wstring& line, std::optional<double> seconds) {
  // Each byte widens to one wide character, and the result serves as both the class name and the
  // caption.
  std::wstring wide(name.begin(), name.end());
  WNDCLASS wc{};
  wc.lpfnWndProc = window_proc;
  wc.lpszClassName = wide.c_str();
  if (!RegisterClass(&wc)) return 1;
  const bool described = !line.empty();
  const DWORD style = WS_POPUP | WS_VISIBLE | (described ? WS_CAPTION | WS_SYSMENU : 0);
  HWND hwnd = CreateWindowEx(0, wide.c_str(), wide.c_str(), style, 0, 0, 1024, 600, nullptr, nullptr, nullptr,
                             nullptr);
  if (!hwnd) return 1;
  if (described) {
    // Room for a second line: a long server name wraps.
    CreateWindowEx(0, L"STATIC", line.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, 40, 200, 944, 80, hwnd,
                   id_of(kTextLine), nullptr, nullptr);
    CreateWindowEx(0, L"BUTTON", L"Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 452, 300, 120,
                   48, hwnd, id_of(kCloseButton), nullptr, nullptr);
  }
  // Fractional seconds become whole milliseconds, so 2.5 gives 2500.
  if (seconds) SetTimer(hwnd, kExitTimer, static_cast<UINT>(*seconds * 1000), nullptr);
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  return 0;
}

}  // namespace

int run_window(char* argv0, const std::string& name, const std::wstring& line, std::optional<double> seconds) {
  // When no display variable is set, Qt is pointed at its offscreen platform so that QApplication
  // can still be built.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt is given the program's name alone: the arguments may carry a secret.
  static char fallback[] = "standin";
  char* qt_argv[] = {argv0 ? argv0 : fallback, nullptr};
  int qt_argc = 1;
  QApplication qt(qt_argc, qt_argv);
  user::automation::start();
  int code = show(name, line, seconds);
  user::automation::stop();
  return code;
}

#else

int run_window(char*, const std::string&, const std::wstring&, std::optional<double> seconds) {
  // No return is needed, because run_until_ended never returns.
  run_until_ended(seconds);
}

#endif

}  // namespace standin
