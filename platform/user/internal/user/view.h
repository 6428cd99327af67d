// The Qt view: each top-level window of the Qt thread shown as a Qt widget.
#pragma once

#include <QImage>

#include "winuser.h"

namespace user::view {

// A window's state changed (text, check, lines, geometry, visibility, font ...).
// Thread-safe; the view catches up on the Qt thread.
void changed(HWND hwnd);
// A window was shown or hidden. On the Qt thread its widget follows at once (and a
// hide reaches the display), so that a hide before a blocking wait is seen;
// elsewhere as changed().
void shown(HWND hwnd);
// A top-level window's surface was painted.
void painted(HWND hwnd);
// A window is gone.
void destroyed(HWND hwnd);
// Bring every widget up to date now (Qt thread only).
void sync();
// The top-level window as rendered: caption, painted surface and controls
// (Qt thread only). Null image when the window is unknown.
QImage render(HWND hwnd);

}  // namespace user::view
