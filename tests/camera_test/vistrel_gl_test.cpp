// The window's drawing slot on Mesa's surfaceless platform (a pbuffer of the
// window's size): it draws again every 10 ms until an EGL error stops it.
#include "Vistrel.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "gl_drawing.h"
#include "qt_pump.h"
#include "stdout_capture.h"

namespace {

using Rgb = std::array<int, 3>;
constexpr int kSide = 100;
const Rgb kWhite = {255, 255, 255};

// The pixel at x, y from the top left of the current surface.
Rgb pixel(int x, int y) {
  unsigned char rgba[4] = {};
  glReadPixels(x, kSide - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return {rgba[0], rgba[1], rgba[2]};
}

TEST(VistrelGl, DrawsAgainEvery10msUntilAnEglErrorStopsIt) {
  Vistrel window;  // never shown: no picture starts
  window.resize(kSide, kSide);
  g_displayRect = window.rect();
  {
    testing_support::StdoutCapture quiet;
    initEGL(&window);
  }
  ASSERT_NE(g_eglSurface, EGL_NO_SURFACE);

  bool drawn = false;
  Rgb centre{}, corner{};
  std::string printed = testing_support::stdout_of([&] {
    drawn = QMetaObject::invokeMethod(&window, "updateGL");
    centre = pixel(50, 50);
    corner = pixel(10, 10);
  });
  ASSERT_TRUE(drawn);
  EXPECT_EQ(centre, kWhite);
  EXPECT_NE(corner, kWhite);

  // Each time the square is wiped, the next frame draws it again.
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_NE(pixel(50, 50), kWhite);
    bool redrawn = false;
    printed += testing_support::stdout_of([&] { redrawn = testing_support::qt_pump_until([] { return pixel(50, 50) == kWhite; }); });
    ASSERT_TRUE(redrawn);
  }
  EXPECT_EQ(printed, "");

  // A surface destroyed under it: the next frame fails and schedules no other.
  eglMakeCurrent(g_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroySurface(g_eglDisplay, g_eglSurface);
  const std::string failure = "draw() failed (error 0x300d)\n";  // EGL_BAD_SURFACE
  bool failed = false, later = false;
  {
    testing_support::StdoutCapture out;
    failed = testing_support::qt_pump_until([&] { return out.text() == failure; });
    QTimer::singleShot(100, [&] { later = true; });
    testing_support::qt_pump_until([&] { return later; });
    printed = out.text();
  }
  EXPECT_TRUE(failed) << printed;
  ASSERT_TRUE(later);
  EXPECT_EQ(printed, failure);

  eglDestroyContext(g_eglDisplay, g_eglContext);
  g_eglSurface = EGL_NO_SURFACE;
  g_eglContext = EGL_NO_CONTEXT;
  g_displayRect = QRect();
}

}  // namespace
