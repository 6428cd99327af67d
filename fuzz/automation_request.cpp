// A request line on a program's automation endpoint, against a window with a
// few controls: every reply is "ok" or a numbered error, and nothing the request
// makes the window handle (what it posted included) brings the program down.
#include <QApplication>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_root.h"
#include "user/automation_request.h"
#include "windows.h"

namespace {

constexpr size_t kMaxRequest = 4097;  // the endpoint drops a longer line unread

LRESULT CALLBACK target_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) return 0;  // stays up for the next request
  return DefWindowProc(hwnd, message, wparam, lparam);
}

struct Control {
  const wchar_t* window_class;
  const wchar_t* text;
  DWORD style;
  int id;
};
const Control kControls[] = {
    {L"BUTTON", L"OK", BS_PUSHBUTTON, IDOK},
    {L"BUTTON", L"check", BS_AUTOCHECKBOX, 102},
    {L"STATIC", L"혈당 스위치가 눌렸습니다.", 0, 100},
    {L"LISTBOX", L"", 0, 101},
};

// "ok\n" and any bytes (a screenshot's PNG included), or "error\t1\t" or
// "error\t2\t", a text of one line and its "\n". Plain checks: a backtracking
// match would recurse once a byte and overflow the stack on a long reply.
bool well_formed(std::string_view reply) {
  if (reply.starts_with("ok\n")) return true;
  if (!reply.starts_with("error\t1\t") && !reply.starts_with("error\t2\t")) return false;
  const std::string_view text = reply.substr(8);
  return !text.empty() && text.find('\n') == text.size() - 1;
}

// The window and its controls, made again where a request destroyed them.
HWND target() {
  static HWND top = nullptr;
  if (!IsWindow(top)) {
    top = CreateWindowEx(0, L"FuzzTarget", L"fuzz target", WS_POPUP | WS_VISIBLE, 0, 0, 240, 160, nullptr,
                         nullptr, nullptr, nullptr);
    if (!top) fuzzing::fail("the target window");
  }
  for (const Control& c : kControls) {
    if (GetDlgItem(top, c.id)) continue;
    HWND control = CreateWindowEx(0, c.window_class, c.text, WS_CHILD | WS_VISIBLE | c.style, 0, 24 * (c.id % 8),
                                  200, 20, top, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), nullptr, nullptr);
    if (!control) fuzzing::fail("a control");
    if (c.id == 101) SendMessage(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"first line"));
  }
  return top;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(argc, argv);
  static fuzzing::FuzzRoot root;
  fuzzing::quiet();
  WNDCLASS wc{};
  wc.lpfnWndProc = target_proc;
  wc.lpszClassName = L"FuzzTarget";
  if (!RegisterClass(&wc)) fuzzing::fail("RegisterClass");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxRequest) return 0;
  target();
  const std::string reply = user::automation::answer(std::string(reinterpret_cast<const char*>(data), size));
  fuzzing::check(well_formed(reply), "a reply is ok or a numbered error");
  // What the request posted, timers included, as the program's loop would handle it.
  MSG msg;
  for (int i = 0; i < 1000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return 0;
}
