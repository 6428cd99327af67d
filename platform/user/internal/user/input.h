// Input from the view and from UI automation, turned into the platform's messages
// (internal). Points are in the top-level window's client pixels. Thread-safe:
// every function posts to the window's queue.
#pragma once

#include "winuser.h"

namespace user::input {

// Press and release: the control under the point (a button, check box or list
// box) or the window itself gets WM_LBUTTONDOWN / WM_LBUTTONUP in its own client
// coordinates; the release goes to the window that got the press.
bool press(HWND top, POINT point);
bool move(HWND top, POINT point);
bool release(HWND top, POINT point);
// A key press (WM_KEYDOWN then WM_KEYUP) to the window.
bool key(HWND top, UINT virtual_key);
// A click on a control (BM_CLICK); a disabled or hidden control ignores it.
bool click(HWND control);
// The OK button of the caption bar: IDOK to the window.
bool caption_ok(HWND top);
// The close box of the caption bar: WM_SYSCOMMAND with SC_CLOSE to the window.
bool caption_close(HWND top);
// A tap at a point of the whole window (caption included): a caption box is
// clicked, a point of the client area pressed and released there.
bool tap_window(HWND top, POINT window_point);

// Accepts input: visible, enabled and not behind a modal dialog.
bool accepts_input(HWND top);

}  // namespace user::input
