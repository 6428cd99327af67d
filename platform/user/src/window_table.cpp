// The window table: window objects by handle, the registered classes, z order
// and this thread's creation hook.
#include <QImage>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <map>

#include "controls.h"
#include "user/automation_client.h"
#include "queue.h"
#include "user/hooks.h"
#include "user/view.h"
#include "user/window.h"
#include "winbase.h"
#include "window_table.h"

namespace user {

Table& table() {
  // Allocated once and never deleted, so the table stays valid even during static destruction.
  static auto* t = new Table;
  return *t;
}

std::wstring lower(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

void register_builtin_classes() {
  auto& classes = table().classes;
  // Callers hold the window lock. The built-ins are added only while the map is empty, keyed by
  // lowercase name with the display name kept.
  if (!classes.empty()) return;
  auto add = [&](const wchar_t* name, WNDPROC proc) {
    ClassEntry entry;
    entry.name = name;
    entry.wc.lpfnWndProc = proc;
    classes[lower(name)] = entry;
  };
  add(L"BUTTON", button_proc);
  add(L"STATIC", static_proc);
  add(L"LISTBOX", list_box_proc);
  add(L"#32770", DefDlgProc);
}

thread_local CreationHook tl_hook = nullptr;
thread_local void* tl_hook_context = nullptr;

ControlKind kind_of(const std::wstring& class_name, DWORD style) {
  if (same_name(class_name, L"STATIC")) return ControlKind::static_text;
  if (same_name(class_name, L"LISTBOX")) return ControlKind::list_box;
  if (same_name(class_name, L"BUTTON")) {
    // Check boxes and radio buttons, automatic or not, share the check_box kind. Any other button
    // style is a plain button.
    switch (style & BS_TYPEMASK) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        return ControlKind::check_box;
      case BS_GROUPBOX:
        return ControlKind::group_box;
      default:
        return ControlKind::button;
    }
  }
  return ControlKind::none;
}

void resize_surface(Window& w) {
  // Only top-level windows own a surface. Its size is at least 1x1, so a client area of 0x0 yields
  // a 1x1 image.
  if (w.is_child()) return;
  int cw = std::max(1, w.client_width()), ch = std::max(1, w.client_height());
  // A surface of the same size is kept with its contents. A new one is filled with the dialog
  // background and flagged for erase and paint.
  if (w.surface && w.surface->width() == cw && w.surface->height() == ch) return;
  auto image = std::make_shared<QImage>(cw, ch, QImage::Format_RGB32);
  image->fill(QColor(GetRValue(kDialogBackground), GetGValue(kDialogBackground),
                     GetBValue(kDialogBackground)));
  w.surface = image;
  w.needs_paint = true;
  w.needs_erase = true;
}

void collect_subtree(Window& w, std::vector<HWND>& out) {
  // Preorder: each window comes before its children, in the order they were created. Children
  // missing from the table are skipped.
  out.push_back(w.handle);
  for (HWND child : w.children)
    if (auto* c = find_window(child)) collect_subtree(*c, out);
}

std::recursive_mutex& window_lock() {
  // Recursive, so code holding the lock can call helpers that lock again on the same thread. It is
  // never deleted, like the table.
  static auto* m = new std::recursive_mutex;
  return *m;
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

// Strips the & mnemonic markers, and "&&" becomes one "&". For example, "&Save && Exit" gives
// "Save & Exit", and a trailing lone "&" is dropped.
std::wstring display_text(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&') {
      if (i + 1 < text.size() && text[i + 1] == L'&') out += L'&', ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

const std::string& program_name() {
  // Computed once, on first use.
  static const std::string name = automation::program_of(getpid());
  return name;
}

// Foreign handles have their top two bits set to 01, the process id in bits 32 to 61 and the id in
// the low 32 bits. For example, make_foreign(1234, 7) gives foreign_pid 1234 and foreign_id 7.
bool is_foreign(HWND hwnd) { return (reinterpret_cast<uintptr_t>(hwnd) >> 62) == 1; }
HWND make_foreign(int pid, uint32_t id) {
  return reinterpret_cast<HWND>((uintptr_t{1} << 62) | (uintptr_t(uint32_t(pid)) << 32) | id);
}
int foreign_pid(HWND hwnd) { return static_cast<int>((reinterpret_cast<uintptr_t>(hwnd) >> 32) & 0x3FFFFFFF); }
uint32_t foreign_id(HWND hwnd) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)); }
uint32_t local_id(HWND hwnd) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)); }

Window* find_window(HWND hwnd) {
  auto value = reinterpret_cast<uintptr_t>(hwnd);
  // Null and anything wider than 32 bits, foreign handles included, are rejected. The returned
  // pointer is only valid while the lock is held and the entry exists.
  if (value == 0 || value > 0xFFFFFFFFu) return nullptr;
  auto& windows = table().windows;
  auto it = windows.find(static_cast<uint32_t>(value));
  return it == windows.end() ? nullptr : it->second.get();
}

// Same lookup as find_window, but it returns shared ownership that outlives erasure from the
// table.
std::shared_ptr<Window> window_ref(HWND hwnd) {
  auto value = reinterpret_cast<uintptr_t>(hwnd);
  if (value == 0 || value > 0xFFFFFFFFu) return nullptr;
  auto& windows = table().windows;
  auto it = windows.find(static_cast<uint32_t>(value));
  return it == windows.end() ? nullptr : it->second;
}

std::vector<Window*> top_level_windows() {
  std::vector<Window*> out;
  for (auto& [id, w] : table().windows)
    if (!w->is_child() && !w->destroying) out.push_back(w.get());
  // Topmost windows come first, then higher z first, so index 0 is the front-most window.
  std::sort(out.begin(), out.end(), [](Window* a, Window* b) {
    if (a->topmost != b->topmost) return a->topmost;
    return a->z > b->z;
  });
  return out;
}

// z comes from a rising counter, so the latest call wins the front position.
void bring_to_front(Window& window) { window.z = table().next_z++; }

void make_active(Window& window) {
  // The activation counter records the order in which windows were activated.
  static uint64_t next_activation = 1;
  bring_to_front(window);
  window.activated = next_activation++;
  window.activate = true;
}

Window* top_level_of(Window& window) {
  Window* w = &window;
  // Stops at a window whose parent is gone and returns that window.
  while (w->is_child()) {
    Window* p = find_window(w->parent);
    if (!p) break;
    w = p;
  }
  return w;
}

Window* child_by_id(Window& parent, int id) {
  // Searches direct children only and returns the first live match in creation order.
  for (HWND child : parent.children)
    if (auto* c = find_window(child); c && c->control_id == id && !c->destroying) return c;
  return nullptr;
}

void set_creation_hook(CreationHook hook, void* context) {
  // The hook is per thread and is consumed by the next CreateWindowEx on this thread.
  tl_hook = hook;
  tl_hook_context = context;
}

}  // namespace user
