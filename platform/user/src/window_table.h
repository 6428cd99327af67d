// The window table behind the window calls (window_table.cpp): window objects
// by handle, the registered classes and this thread's creation hook. Call with
// window_lock held.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "user/hooks.h"
#include "user/window.h"

namespace user {

struct ClassEntry {
  std::wstring name;
  WNDCLASS wc{};
};

struct Table {
  std::map<uint32_t, std::shared_ptr<Window>> windows;
  std::map<std::wstring, ClassEntry> classes;  // by lower-case name
  uint32_t next_id = 0x10000;
  uint64_t next_z = 1;
};

Table& table();

std::wstring lower(std::wstring_view s);
void register_builtin_classes();

constexpr const wchar_t* kDialogClassName = L"#32770";

// Set by set_creation_hook, taken by the next window this thread creates.
extern thread_local CreationHook tl_hook;
extern thread_local void* tl_hook_context;

ControlKind kind_of(const std::wstring& class_name, DWORD style);
void resize_surface(Window& w);
void collect_subtree(Window& w, std::vector<HWND>& out);

}  // namespace user
