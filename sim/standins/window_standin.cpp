// Stand-in for an outside program with one window, of the class given by --class
// or else its own name without ".exe" (so "Lumivex.exe" shows class "Lumivex").
// A program a person meets from the menu shows a caption, a line that says what
// it stands in for and a close button. It ends when the window is closed (Esc too),
// or after --exit-after SECONDS.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "exit_after.h"

#if STANDIN_HAVE_WINDOWS
#include <QApplication>

#include "user/automation.h"
#include "winbase.h"
#include "winuser.h"
#endif

namespace {

std::string class_name(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--class") == 0) return argv[i + 1];
  std::string name = argc > 0 ? argv[0] : "standin";
  auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}

#if STANDIN_HAVE_WINDOWS
constexpr UINT_PTR kExitTimer = 1;
constexpr int kCloseButton = IDCANCEL;

struct Described {
  const char* name;
  const wchar_t* line;
};
constexpr Described kDescribed[] = {
    {"Corvane", L"This window stands in for the basic test (Corvane.exe), which is not part of the suite."},
};

const Described* described(const std::string& name) {
  for (const auto& d : kDescribed)
    if (name == d.name) return &d;
  return nullptr;
}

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

int run_window(const std::string& name, std::optional<double> seconds) {
  std::wstring wide(name.begin(), name.end());
  WNDCLASS wc{};
  wc.lpfnWndProc = window_proc;
  wc.lpszClassName = wide.c_str();
  if (!RegisterClass(&wc)) return 1;
  const Described* d = described(name);
  const DWORD style = WS_POPUP | WS_VISIBLE | (d ? WS_CAPTION | WS_SYSMENU : 0);
  HWND hwnd = CreateWindowEx(0, wide.c_str(), wide.c_str(), style, 0, 0, 1024, 600, nullptr, nullptr, nullptr,
                             nullptr);
  if (!hwnd) return 1;
  if (d) {
    CreateWindowEx(0, L"STATIC", d->line, WS_CHILD | WS_VISIBLE | SS_CENTER, 40, 220, 944, 40, hwnd, nullptr,
                   nullptr, nullptr);
    CreateWindowEx(0, L"BUTTON", L"Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 452, 300, 120,
                   48, hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(kCloseButton)), nullptr, nullptr);
  }
  if (seconds) SetTimer(hwnd, kExitTimer, static_cast<UINT>(*seconds * 1000), nullptr);
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::string name = class_name(argc, argv);
  std::optional<double> seconds = standin::exit_after(argc, argv);
#if STANDIN_HAVE_WINDOWS
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qt(argc, argv);
  user::automation::start();
  int code = run_window(name, seconds);
  user::automation::stop();
  return code;
#else
  (void)name;
  standin::run_until_ended(seconds);
#endif
}
