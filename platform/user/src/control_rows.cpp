/*
 * Describes the top window and its child controls as rows for automation. control_rows builds one
 * row for the window, whose rectangle starts below the caption and whose name is its class, then
 * one row per live child, named by control id, with kind, rectangle, states, font size in points
 * and text. format_control_rows turns the rows into tab-separated lines with text escaped to stay
 * on one line. The shown caller holds window_lock while collecting rows, since the code reads
 * Window state and looks up children by handle.
 */
#include "user/control_rows.h"

#include "kernel/text.h"
#include "user/window.h"
#include "wingdi.h"

namespace user {

namespace {

// ControlKind::none falls out of the switch to the generic "child" name.
const char* kind_name(ControlKind kind) {
  switch (kind) {
    case ControlKind::button: return "button";
    case ControlKind::check_box: return "checkbox";
    case ControlKind::group_box: return "groupbox";
    case ControlKind::static_text: return "static";
    case ControlKind::list_box: return "listbox";
    case ControlKind::none: break;
  }
  return "child";
}

// Fonts are made from point sizes at 96 pixels per inch.
int points_of(HFONT font) {
  LOGFONT lf{};
  if (!font || !GetObject(font, sizeof lf, &lf)) lf.lfHeight = -12;  // the default dialog font
  const int px = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
  return (px * 72 + 48) / 96;
}

// Drops carriage returns and writes newline and tab as the two-character sequences \n and \t, so a
// row stays one line with fixed columns. Backslashes already in the text are left as they are.
std::string escaped(const std::wstring& text) {
  std::string out;
  for (char c : kernel::to_utf8(text)) {
    switch (c) {
      case '\r': break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<ControlRow> control_rows(Window& top) {
  std::vector<ControlRow> rows;
  ControlRow window{kernel::to_utf8(top.class_name), "window",
                    RECT{top.rect.left, top.rect.top + top.caption_height(), top.rect.right, top.rect.bottom},
                    {top.visible ? "visible" : "hidden"}, points_of(top.font), top.text};
  if (!top.enabled) window.states.push_back("disabled");
  if (top.keyboard) window.states.push_back("active");
  rows.push_back(std::move(window));
  for (HWND handle : top.children) {
    Window* c = find_window(handle);
    // Children whose handle no longer resolves, or that are being destroyed, get no row.
    if (!c || c->destroying) continue;
    ControlRow row{std::to_string(c->control_id), kind_name(c->kind), c->rect,
                   {c->visible ? "visible" : "hidden"}, points_of(c->font), c->text};
    if (!c->enabled) row.states.push_back("disabled");
    // Only check boxes report "checked". Other kinds with a set check value do not.
    if (c->kind == ControlKind::check_box && c->check == BST_CHECKED) row.states.push_back("checked");
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string format_control_rows(const std::vector<ControlRow>& rows) {
  std::string out;
  for (const ControlRow& r : rows) {
    std::string states;
    for (const auto& s : r.states) {
      if (!states.empty()) states += ' ';
      states += s;
    }
    // The columns are name, kind, "left top width height", space-separated states, points and
    // text. For example, a rect of {10,20,110,45} prints "10 20 100 25".
    out += r.name + "\t" + r.kind + "\t" + std::to_string(r.rect.left) + " " + std::to_string(r.rect.top) + " " +
           std::to_string(r.rect.right - r.rect.left) + " " + std::to_string(r.rect.bottom - r.rect.top) + "\t" +
           states + "\t" + std::to_string(r.points) + "\t" + escaped(r.text) + "\n";
  }
  return out;
}

}  // namespace user
