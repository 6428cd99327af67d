// EGL for a widget: on Qt's xcb platform the X display and a window surface on the
// widget's native window; on any other (offscreen in tests) Mesa's surfaceless
// platform and a pbuffer of the widget's size.
#pragma once

#include <EGL/egl.h>

class QWidget;

namespace media::gles {

// The display for the widget's platform (not yet initialised).
EGLDisplay widget_display(QWidget& widget);

// The surface type a configuration must offer for widget_surface on this display.
EGLint surface_type(EGLDisplay display);

// The drawing surface for the widget.
EGLSurface widget_surface(EGLDisplay display, EGLConfig config, QWidget& widget);

}  // namespace media::gles
