// Built-in window classes and window-manager internals shared by the sources.
#pragma once

#include <string>

#include "user/window.h"
#include "winuser.h"

namespace user {

LRESULT CALLBACK button_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK static_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK list_box_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Background of dialogs and windows without a class brush.
inline constexpr COLORREF kDialogBackground = RGB(236, 236, 236);

// Case-insensitive comparison of class names and program names.
bool same_name(std::wstring_view a, std::wstring_view b);

// A window's text as the screen shows it: "&&" gives "&", a single "&" is dropped.
std::wstring display_text(const std::wstring& text);

// Shared tables of the terminal root (registered messages, top-level windows).
void publish_window(const Window& window);
void unpublish_window(HWND hwnd);
HWND find_foreign_window(std::wstring_view class_name, const wchar_t* title);

// Routing of messages to windows of another process through its endpoint.
bool route_foreign(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, bool send,
                   LRESULT* result);

}  // namespace user
