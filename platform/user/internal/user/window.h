// Window objects of this process and the lock that guards them (internal).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "winuser.h"

class QImage;

namespace user {

class ThreadQueue;

// Height of the caption bar of a window with WS_CAPTION, in pixels.
inline constexpr int kCaptionHeight = 26;
inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 600;

enum class ControlKind { none, button, check_box, group_box, static_text, list_box };

struct Window {
  HWND handle = nullptr;
  std::wstring class_name;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  int control_id = 0;
  HWND parent = nullptr;  // children: the parent window
  HWND owner = nullptr;   // top-level windows: the owner
  std::vector<HWND> children;
  RECT rect{};  // children: in the parent's client area; top-level: on the screen
  std::wstring text;
  bool visible = false;
  bool enabled = true;
  bool destroying = false;
  std::shared_ptr<ThreadQueue> queue;
  DWORD thread_id = 0;
  LONG_PTR user_data = 0;
  LONG_PTR dialog_user = 0;
  LONG_PTR dialog_result = 0;

  // Dialogs
  bool is_dialog = false;
  DLGPROC dialog_proc = nullptr;
  bool dialog_ended = false;
  INT_PTR end_result = 0;

  // Controls
  ControlKind kind = ControlKind::none;
  int check = 0;
  bool pressed = false;
  std::vector<std::wstring> lines;
  int top_index = 0;
  HFONT font = nullptr;
  HICON icon_big = nullptr;
  HICON icon_small = nullptr;

  // Painting (top-level windows own a surface of their client size)
  bool needs_paint = false;
  bool needs_erase = false;
  std::shared_ptr<QImage> surface;
  bool topmost = false;
  uint64_t z = 0;
  bool view_managed = false;  // shown by the Qt view (created on the Qt thread)
  uint64_t activated = 0;     // when it was last shown active or made active (0: never)
  bool activate = false;      // made active since the view last looked: it gets the keyboard
  bool keyboard = false;      // its widget has the keyboard (set by the view)

  bool is_child() const { return (style & WS_CHILD) != 0; }
  int caption_height() const { return !is_child() && (style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0; }
  int client_width() const { return rect.right - rect.left; }
  int client_height() const { return rect.bottom - rect.top - caption_height(); }
  // The caption's boxes in window pixels (caption included); empty when not drawn:
  // the close box with a system menu, the OK box left of it.
  RECT close_box() const;
  RECT ok_box() const;
};

// The recursive lock of every window's state. Never taken while a queue's lock is held.
std::recursive_mutex& window_lock();

// Windows by handle; null for unknown or foreign handles. Call with window_lock held.
Window* find_window(HWND hwnd);
std::shared_ptr<Window> window_ref(HWND hwnd);

// Handles of windows of another process of the terminal root.
bool is_foreign(HWND hwnd);
HWND make_foreign(int pid, uint32_t id);
int foreign_pid(HWND hwnd);
uint32_t foreign_id(HWND hwnd);
uint32_t local_id(HWND hwnd);

// Top-level windows of this process, top-most first. Call with window_lock held.
std::vector<Window*> top_level_windows();
void bring_to_front(Window& window);
// Shown active or made active: to the front, and the keyboard's.
void make_active(Window& window);
Window* top_level_of(Window& window);
Window* child_by_id(Window& parent, int id);

// The procedure call behind SendMessage and DispatchMessage.
LRESULT call_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Program name as started (basename of argv[0]).
const std::string& program_name();

}  // namespace user
