// Hooks of the window manager for the class library (internal).
#pragma once

#include "winuser.h"

namespace user {

// Called once for the next window that this thread creates, after the window
// exists and before its first message (so that a class library can attach its
// object and subclass the window). One-shot: cleared when it runs.
using CreationHook = void (*)(HWND hwnd, void* context);
void set_creation_hook(CreationHook hook, void* context);

// Run a modal loop for a dialog until EndDialog (returns its result) or WM_QUIT
// (re-posted; returns -1).
INT_PTR run_modal_loop(HWND dialog);

}  // namespace user
