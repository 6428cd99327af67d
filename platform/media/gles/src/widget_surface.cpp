// The display and surface of a widget on Mesa's EGL.
#include "media/gles.h"

#include <EGL/eglext.h>
#include <QGuiApplication>
#include <QWidget>

#include <mutex>
#include <set>

namespace media::gles {

namespace {

// Displays on the X server; every other display is surfaceless.
std::mutex& lock() {
  static std::mutex m;
  return m;
}
std::set<EGLDisplay>& window_displays() {
  static std::set<EGLDisplay> s;
  return s;
}

bool on_x11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

EGLDisplay widget_display(QWidget&) {
  if (!on_x11()) return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  // Mesa opens the X display named by DISPLAY, the one Qt shows the widget on.
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, EGL_DEFAULT_DISPLAY, nullptr);
  if (display != EGL_NO_DISPLAY) {
    std::lock_guard guard(lock());
    window_displays().insert(display);
  }
  return display;
}

EGLint surface_type(EGLDisplay display) {
  std::lock_guard guard(lock());
  return window_displays().count(display) ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT;
}

EGLSurface widget_surface(EGLDisplay display, EGLConfig config, QWidget& widget) {
  if (surface_type(display) == EGL_WINDOW_BIT) {
    unsigned long window = static_cast<unsigned long>(widget.effectiveWinId());
    return eglCreatePlatformWindowSurface(display, config, &window, nullptr);
  }
  const EGLint size[] = {EGL_WIDTH, widget.width(), EGL_HEIGHT, widget.height(), EGL_NONE};
  return eglCreatePbufferSurface(display, config, size);
}

}  // namespace media::gles
