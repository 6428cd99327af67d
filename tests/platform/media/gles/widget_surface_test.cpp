// A widget's EGL on Qt's offscreen platform: Mesa's surfaceless display and a
// pbuffer of the widget's size that a GL ES 1 context draws into.
#include <GLES/gl.h>

#include <gtest/gtest.h>

#include <utility>

#include "support/widget_context.h"

namespace {

// For two sizes, one of them odd and taller than wide, the offscreen platform must report pbuffers
// as the wanted surface type and must give a surface exactly the widget's size.
TEST(WidgetSurface, OffscreenTheWidgetGetsAPbufferOfItsSizeToDrawInto) {
  for (auto [width, height] : {std::pair{64, 48}, std::pair{17, 200}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    gles_test::WidgetContext gl(width, height);
    ASSERT_NE(gl.display, EGL_NO_DISPLAY);
    EXPECT_EQ(media::gles::surface_type(gl.display), EGL_PBUFFER_BIT);
    ASSERT_NE(gl.surface, EGL_NO_SURFACE) << std::hex << eglGetError();
    ASSERT_TRUE(gl.current);
    EGLint value = 0;
    ASSERT_TRUE(eglQuerySurface(gl.display, gl.surface, EGL_WIDTH, &value));
    EXPECT_EQ(value, width);
    ASSERT_TRUE(eglQuerySurface(gl.display, gl.surface, EGL_HEIGHT, &value));
    EXPECT_EQ(value, height);

    // Clears to magenta and reads the pixel at (width-1, height-1), the far corner, to check that
    // drawing reaches the surface's full extent.
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char rgba[4] = {};
    glReadPixels(width - 1, height - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[1], 0);
    EXPECT_EQ(rgba[2], 255);
  }
}

// A null display and the default EGL display, neither opened by the layer for a widget, are both
// expected to want pbuffers.
TEST(WidgetSurface, ADisplayTheLayerDidNotOpenForAWindowWantsPbuffers) {
  EXPECT_EQ(media::gles::surface_type(EGL_NO_DISPLAY), EGL_PBUFFER_BIT);
  EXPECT_EQ(media::gles::surface_type(eglGetDisplay(EGL_DEFAULT_DISPLAY)), EGL_PBUFFER_BIT);
}

}  // namespace
