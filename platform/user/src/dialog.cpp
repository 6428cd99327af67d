// Dialogs from templates, the default dialog procedure and the modal loop.
#include <algorithm>
#include <cwchar>
#include <map>

#include "controls.h"
#include "user/dialog_template.h"
#include "user/hooks.h"
#include "user/window.h"
#include "winbase.h"

namespace user {

namespace {

// Maps ids to the template pointers given, not copies, so templates must outlive their use.
// Registering an id again replaces the earlier entry.
std::map<int, const DialogTemplate*>& templates() {
  static auto* t = new std::map<int, const DialogTemplate*>;
  return *t;
}

HFONT dialog_font(const DialogTemplate& t) {
  if (!(t.style & DS_SETFONT) || !t.face) return nullptr;
  LOGFONT lf{};
  // Converts points to a negative character height at 96 pixels per inch, rounded to nearest: 9 pt
  // gives 900 / 72 = 12, so -12. The face is copied with room left for the terminator of the
  // zeroed struct.
  lf.lfHeight = -((t.point_size * 96 + 36) / 72);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::wcsncpy(lf.lfFaceName, t.face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

// Walks from hwnd up through the parents of child windows and stops at the first top-level window,
// so the dialog itself and any descendant control count.
bool belongs_to(HWND dialog, HWND hwnd) {
  std::lock_guard lock(window_lock());
  for (Window* w = find_window(hwnd); w; w = w->is_child() ? find_window(w->parent) : nullptr)
    if (w->handle == dialog) return true;
  return false;
}

// Enter and Escape become the default button's command and IDCANCEL.
bool translate_key(HWND dialog, const MSG& msg) {
  if (msg.message != WM_KEYDOWN || (msg.wParam != VK_RETURN && msg.wParam != VK_ESCAPE)) return false;
  int id = IDCANCEL;
  if (msg.wParam == VK_RETURN) {
    LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
    id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
  }
  HWND control = GetDlgItem(dialog, id);
  if (control && !IsWindowEnabled(control)) return true;
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
  return true;
}

// Any window, child or not, maps to its top-level window. An unknown handle gives null.
HWND owner_top_level(HWND parent) {
  std::lock_guard lock(window_lock());
  Window* w = find_window(parent);
  return w ? top_level_of(*w)->handle : nullptr;
}

}  // namespace

void register_dialog_template(int id, const DialogTemplate* dialog_template) {
  templates()[id] = dialog_template;
}

const DialogTemplate* find_dialog_template(int id) {
  auto it = templates().find(id);
  return it == templates().end() ? nullptr : it->second;
}

INT_PTR run_modal_loop(HWND dialog) {
  // The end flag is checked before each wait, under the lock. If the dialog has already gone, the
  // loop stops with the last result it read, which is -1 if it never read one.
  auto ended = [&](INT_PTR& result) {
    std::lock_guard lock(window_lock());
    Window* w = find_window(dialog);
    if (!w) return true;
    result = w->end_result;
    return w->dialog_ended || w->destroying;
  };
  INT_PTR result = -1;
  while (!ended(result)) {
    MSG msg;
    // On WM_QUIT, posts the quit again so an outer loop also sees it, then returns -1.
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return -1;
    }
    // Messages for other windows are dispatched normally, so they keep working while the dialog
    // runs.
    if (!IsDialogMessage(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  return result;
}

}  // namespace user

using namespace user;

HWND CreateDialogIndirectParam(HINSTANCE, const DialogTemplate* t, HWND parent, DLGPROC proc,
                               LPARAM param) {
  if (!t) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int cx = du_to_px_x(t->cx), cy = du_to_px_y(t->cy);
  int x = du_to_px_x(t->x), y = du_to_px_y(t->y);
  // WS_VISIBLE and WS_CHILD are removed, so the dialog is created top-level and hidden and shown
  // only after WM_INITDIALOG. The template size is the client size, and the caption height is
  // added to it.
  DWORD style = t->style & ~(WS_VISIBLE | WS_CHILD);
  // WS_CAPTION is two style bits, so both must be set.
  int caption = (style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
  if (t->style & DS_CENTER) {
    // Centers on the screen: with a screen width of 800 and a cx of 300, x becomes 250.
    x = (kScreenWidth - cx) / 2;
    y = (kScreenHeight - cy - caption) / 2;
  }
  HWND dialog = CreateWindowEx(t->ex_style, kDialogClass, t->caption ? t->caption : L"", style, x, y, cx,
                               cy + caption, owner_top_level(parent), nullptr, nullptr, nullptr);
  if (!dialog) return nullptr;
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(dialog);
    // The dialog procedure is attached only after creation, so messages sent during CreateWindowEx
    // never reach it. The lookup is not checked for null.
    w->dialog_proc = proc;
  }
  HFONT font = dialog_font(*t);
  // The same font handle is given to the dialog and to each control, and it is not deleted here.
  if (font) SendMessage(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  HWND first = nullptr;
  for (const auto& item : t->items) {
    HWND control = CreateWindowEx(item.ex_style, item.window_class, item.text ? item.text : L"",
                                  item.style | WS_CHILD, du_to_px_x(item.x), du_to_px_y(item.y),
                                  du_to_px_x(item.cx), du_to_px_y(item.cy), dialog,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), nullptr, nullptr);
    if (!control) continue;
    if (font) SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The first tab-stop control is passed to WM_INITDIALOG and gets focus only if the procedure
    // returns nonzero.
    if (!first && (item.style & WS_TABSTOP)) first = control;
  }
  if (SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first) SetFocus(first);
  // The procedure may destroy the dialog during WM_INITDIALOG, and then null is returned.
  if (!IsWindow(dialog)) return nullptr;
  if (t->style & WS_VISIBLE) ShowWindow(dialog, SW_SHOW);
  return dialog;
}

HWND CreateDialogParam(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  // Only integer resource ids are accepted. Named templates fail.
  if (!IS_INTRESOURCE(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const DialogTemplate* t = find_dialog_template(LOWORD(reinterpret_cast<ULONG_PTR>(name)));
  if (!t) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return CreateDialogIndirectParam(instance, t, parent, proc, param);
}

// Disables the owner only if it was enabled, so it never re-enables an owner that started
// disabled. The dialog is destroyed after the loop and the owner is reactivated. Creation failure
// returns -1.
INT_PTR DialogBoxParam(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  HWND owner = owner_top_level(parent);
  bool reenable = owner && IsWindowEnabled(owner);
  if (reenable) EnableWindow(owner, FALSE);
  HWND dialog = CreateDialogParam(instance, name, owner, proc, param);
  INT_PTR result = -1;
  if (dialog) {
    ShowWindow(dialog, SW_SHOW);
    result = run_modal_loop(dialog);
  }
  if (reenable) EnableWindow(owner, TRUE);
  if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
  if (owner) SetActiveWindow(owner);
  return result;
}

// Only marks the dialog ended and records the result. Destroying it is left to the code that ran
// the modal loop.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(dialog);
    if (!w || !w->is_dialog) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    w->dialog_ended = true;
    w->end_result = result;
  }
  // Wake the modal loop, which looks at the flag after each message.
  PostMessage(dialog, WM_NULL, 0, 0);
  return TRUE;
}

// Returns FALSE only for messages outside the dialog. Otherwise it handles the Enter and Escape
// keys or dispatches the message itself and returns TRUE, so the caller must not dispatch it
// again.
BOOL IsDialogMessage(HWND dialog, LPMSG msg) {
  if (!msg || !dialog || !belongs_to(dialog, msg->hwnd)) return FALSE;
  if (translate_key(dialog, *msg)) return TRUE;
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}

// The dialog's procedure runs first. When it handles WM_INITDIALOG or WM_CTLCOLORSTATIC its own
// return value is used, and for any other handled message the value stored in DWLP_MSGRESULT is
// used. Unhandled messages get the defaults below.
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DLGPROC proc = nullptr;
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(dialog);
    if (w) proc = w->dialog_proc;
  }
  if (proc) {
    INT_PTR handled = proc(dialog, message, wparam, lparam);
    if (handled) {
      if (message == WM_INITDIALOG || message == WM_CTLCOLORSTATIC) return handled;
      return GetWindowLongPtr(dialog, DWLP_MSGRESULT);
    }
  }
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_ERASEBKGND: {
      RECT r{};
      GetClientRect(dialog, &r);
      HBRUSH brush = CreateSolidBrush(kDialogBackground);
      FillRect(reinterpret_cast<HDC>(wparam), &r, brush);
      DeleteObject(brush);
      return 1;
    }
    case WM_CLOSE: {
      // Close is turned into an IDCANCEL command rather than destroying the window.
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID: {
      std::lock_guard lock(window_lock());
      Window* w = find_window(dialog);
      // Picks the first child in child order that is a BS_DEFPUSHBUTTON button, and otherwise
      // reports IDOK.
      if (w)
        for (HWND child : w->children)
          if (Window* c = find_window(child);
              c && c->kind == ControlKind::button && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return MAKELONG(c->control_id, DC_HASDEFID);
      return MAKELONG(IDOK, DC_HASDEFID);
    }
    default:
      return DefWindowProc(dialog, message, wparam, lparam);
  }
}

// Converts dialog units to pixels in place. The window argument is ignored.
BOOL MapDialogRect(HWND, LPRECT rect) {
  if (!rect) return FALSE;
  rect->left = du_to_px_x(rect->left);
  rect->right = du_to_px_x(rect->right);
  rect->top = du_to_px_y(rect->top);
  rect->bottom = du_to_px_y(rect->bottom);
  return TRUE;
}
