// The rows of `termctl controls`: a window, then each of its controls, one line
// each, tab-separated: NAME KIND "X Y W H" STATE POINTS TEXT.
#pragma once

#include <string>
#include <vector>

#include "winuser.h"

namespace user {

struct Window;

struct ControlRow {
  std::string name;                 // the window's class; a control's id
  std::string kind;                 // "window", "button", "checkbox", "static", ...
  RECT rect{};                      // window: client area on the screen; control: in the client area
  std::vector<std::string> states;  // "visible"|"hidden", then "disabled", "checked", "active"
  int points = 0;                   // the font's point size
  std::wstring text;
};

// The rows of a top-level window of this process; call with window_lock held.
std::vector<ControlRow> control_rows(Window& top);
// One line per row; a text's line breaks as "\n" and tabs as "\t" (two characters).
std::string format_control_rows(const std::vector<ControlRow>& rows);

}  // namespace user
