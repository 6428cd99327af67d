// An OpenGL ES 1 context made current on a widget's surface, as a program makes
// one through the layer: the widget's display, a configuration of the surface
// type the display wants, the widget's surface.
#pragma once

#include <EGL/egl.h>
#include <QWidget>

#include "media/gles.h"

namespace gles_test {

class WidgetContext {
 public:
  WidgetContext(int width, int height) {
    widget.resize(width, height);
    display = media::gles::widget_display(widget);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return;
    const EGLint attributes[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                 EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                                 EGL_SURFACE_TYPE, media::gles::surface_type(display), EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count != 1) return;
    surface = media::gles::widget_surface(display, config, widget);
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    if (surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT) current = eglMakeCurrent(display, surface, surface, context);
  }
  ~WidgetContext() {
    if (display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
  }
  WidgetContext(const WidgetContext&) = delete;
  WidgetContext& operator=(const WidgetContext&) = delete;

  QWidget widget;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  bool current = false;
};

}  // namespace gles_test
