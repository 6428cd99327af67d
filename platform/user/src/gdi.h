// Device contexts and drawing objects (internal).
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>

#include <memory>

#include "winuser.h"

namespace user {

// A device context draws into a top-level window's surface, offset to the
// window's client area and clipped to it.
HDC create_dc(HWND hwnd, std::shared_ptr<QImage> surface, QPoint origin, QRect clip);
void release_dc(HDC hdc);

// The Qt font of a font object; a face that is not installed falls back to an
// installed font with Hangul. Null font: the default dialog font.
QFont qt_font(HFONT font);
// The family a face resolves to.
QString resolve_family(const QString& face);

}  // namespace user
