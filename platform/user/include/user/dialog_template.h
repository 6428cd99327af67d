// Dialog templates as C++ data. Positions and sizes are in dialog units: one unit
// is 2 pixels across and 1.75 pixels down (base units 8 x 14 pixels).
//
// A program's templates register themselves by id with a static TemplateRegistration
// object; link the resource sources as object files (not from a static archive) so
// that the registrations are kept.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "winuser.h"

namespace user {

// Control classes of a template item.
inline constexpr const wchar_t* kButtonClass = L"BUTTON";
inline constexpr const wchar_t* kStaticClass = L"STATIC";
inline constexpr const wchar_t* kListBoxClass = L"LISTBOX";
inline constexpr const wchar_t* kDialogClass = L"#32770";

struct DialogItem {
  int id;  // IDC_STATIC (-1) for controls without one
  const wchar_t* window_class;
  const wchar_t* text;
  DWORD style;  // WS_CHILD is implied
  int x, y, cx, cy;
  DWORD ex_style = 0;
};

struct DialogTemplate {
  const wchar_t* caption;
  DWORD style;
  DWORD ex_style;
  int x, y, cx, cy;
  int point_size;  // with DS_SETFONT
  const wchar_t* face;
  std::vector<DialogItem> items;
};

// Dialog units to pixels, each value on its own, rounded to the nearest pixel.
constexpr int du_to_px_x(int du) { return du * 2; }
constexpr int du_to_px_y(int du) { return du >= 0 ? (du * 7 + 2) / 4 : -((-du * 7 + 2) / 4); }

// Templates of this program by id.
void register_dialog_template(int id, const DialogTemplate* dialog_template);
const DialogTemplate* find_dialog_template(int id);

struct TemplateRegistration {
  TemplateRegistration(int id, const DialogTemplate* dialog_template) {
    register_dialog_template(id, dialog_template);
  }
};

}  // namespace user

// Creates a dialog from a template, as CreateDialogParam does from a template id.
// Item styles are those of a binary template: WS_VISIBLE for a visible control.
HWND CreateDialogIndirectParam(HINSTANCE hInstance, const user::DialogTemplate* lpTemplate,
                               HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
