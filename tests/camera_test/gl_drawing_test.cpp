// The drawing path on Mesa's surfaceless platform (llvmpipe, a pbuffer of the
// widget's size), read back pixel by pixel.
#include "gl_drawing.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include "media/egl_image.h"
#include "stdout_capture.h"

namespace {

using Rgb = std::array<int, 3>;

// The surface is a kSide × kSide square of 100 pixels, and every position below is chosen against
// that size.
constexpr int kSide = 100;

class GlDrawing : public ::testing::Test {
 protected:
  // One widget and one EGL context serve every test in the suite. The widget is sized before its
  // rect becomes g_displayRect and before initEGL runs. initEGL's stdout is kept for the first
  // test.
  static void SetUpTestSuite() {
    widget_ = new QWidget;
    widget_->resize(kSide, kSide);
    g_displayRect = widget_->rect();
    testing_support::StdoutCapture out;
    initEGL(widget_);
    init_output_ = new std::string(out.text());
  }
  static void TearDownTestSuite() {
    // The context is unbound before the surface and the context are destroyed.
    eglMakeCurrent(g_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(g_eglDisplay, g_eglSurface);
    eglDestroyContext(g_eglDisplay, g_eglContext);
    delete widget_;
    delete init_output_;
  }

  // The pixel at x, y from the top left of the surface.
  static Rgb pixel(int x, int y) {
    unsigned char rgba[4] = {};
    // GL counts rows from the bottom, so y is flipped: y 10 reads GL row 89.
    glReadPixels(x, kSide - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
  }

  static void expect_near(const Rgb& got, const Rgb& want, const char* where) {
    // A tolerance of one per channel allows for rounding.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1) << where << " channel " << i;
  }

  static QWidget* widget_;
  static std::string* init_output_;
};

QWidget* GlDrawing::widget_ = nullptr;
std::string* GlDrawing::init_output_ = nullptr;

// The background drawBuffer leaves outside the square.
const Rgb kClear = {77, 51, 25};
const Rgb kWhite = {255, 255, 255};

TEST_F(GlDrawing, InitPrintsTheConfigurationAndTheContext) {
  EXPECT_TRUE(std::regex_match(*init_output_, std::regex("EGLConfig = 0x[0-9a-f]+\nEGLContext = 0x[0-9a-f]+\n")))
      << *init_output_;
  EXPECT_NE(g_eglContext, EGL_NO_CONTEXT);
  EXPECT_NE(g_eglSurface, EGL_NO_SURFACE);
}

// A key unknown to createImageTexture still draws the untextured white square. The pixels at 26
// and 74 are inside and those at 24 and 76 outside, which puts its edges between those points. It
// is drawn twice to show the second frame matches the first.
TEST_F(GlDrawing, AnUnknownBufferStillDrawsTheSquareFrameAfterFrame) {
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    drawBuffer(-12345);
    expect_near(pixel(50, 50), kWhite, "50,50");
    expect_near(pixel(26, 26), kWhite, "26,26");
    expect_near(pixel(74, 74), kWhite, "74,74");
    expect_near(pixel(10, 10), kClear, "10,10");
    expect_near(pixel(80, 80), kClear, "80,80");
    expect_near(pixel(24, 50), kClear, "24,50");
    expect_near(pixel(50, 76), kClear, "50,76");
  }
}

TEST_F(GlDrawing, ADepthLeftNearBeforeTheDrawDoesNotHideTheSquare) {
  // What a window surface may hold after a swap: depth nearer than the square.
  glClearDepthf(0.0f);
  glClear(GL_DEPTH_BUFFER_BIT);
  glClearDepthf(1.0f);
  // The suite's context is shared: its depth goes back to far whatever the draw did.
  struct RestoreDepth {
    ~RestoreDepth() { glClear(GL_DEPTH_BUFFER_BIT); }
  } restore;
  // The centre is still white, so the leftover near depth did not hide the square.
  drawBuffer(-12345);
  expect_near(pixel(50, 50), kWhite, "50,50");
  expect_near(pixel(10, 10), kClear, "10,10");
}

// Each call appends one entry to g_eglImages, g_bufferAddresses and g_textures, and returns the
// key it stored in g_bufferAddresses.
TEST_F(GlDrawing, ImagesGrowTheThreeListsTogether) {
  const auto before = g_eglImages.size();
  int first = createImageTexture(640, 480);
  int second = createImageTexture(640, 480);
  EXPECT_NE(first, 0);
  EXPECT_NE(second, 0);
  EXPECT_NE(first, second);
  ASSERT_EQ(g_eglImages.size(), before + 2);
  EXPECT_EQ(g_bufferAddresses.size(), before + 2);
  EXPECT_EQ(g_textures.size(), before + 2);
  EXPECT_EQ(g_bufferAddresses.at(before), first);
  EXPECT_EQ(g_bufferAddresses.at(before + 1), second);
  EXPECT_TRUE(glIsTexture(g_textures.at(before)));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlDrawing, NoImageGivesZeroAndAppendsNothing) {
  const auto before = g_eglImages.size();
  // A zero or negative width or height gives key 0 and leaves all three lists untouched.
  for (auto [w, h] : {std::pair{0, 480}, std::pair{640, 0}, std::pair{-2, 480}}) {
    EXPECT_EQ(createImageTexture(w, h), 0) << w << "x" << h;
  }
  EXPECT_EQ(g_eglImages.size(), before);
  EXPECT_EQ(g_bufferAddresses.size(), before);
  EXPECT_EQ(g_textures.size(), before);
}

// A known key textures the square with its frame, and a blank frame shows its luma as grey.
TEST_F(GlDrawing, AKnownBufferCoversTheSquareWithItsFrame) {
  int key = createImageTexture(64, 48);
  ASSERT_NE(key, 0);
  drawBuffer(key);
  expect_near(pixel(50, 50), {16, 16, 16}, "50,50");  // a blank frame's luma
  expect_near(pixel(10, 10), kClear, "10,10");
  // Key 0 textures nothing and gives back the white square.
  drawBuffer(0);
  expect_near(pixel(50, 50), kWhite, "50,50 untextured again");
}

TEST_F(GlDrawing, ReleaseDestroysEveryImageAndTexture) {
  createImageTexture(320, 240);
  ASSERT_GT(media::gles::live_frame_buffer_images(), 0u);
  // releaseGL destroys every image and texture but does not shrink the three lists.
  releaseGL();
  EXPECT_EQ(media::gles::live_frame_buffer_images(), 0u);
  for (GLuint texture : g_textures) EXPECT_FALSE(glIsTexture(texture)) << texture;
  // The lists are kept as they were.
  EXPECT_FALSE(g_eglImages.isEmpty());
  // Released for good: later tests start with no image.
  g_eglImages.clear();
  g_bufferAddresses.clear();
  g_textures.clear();
}

}  // namespace
