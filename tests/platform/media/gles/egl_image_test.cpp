// The platform's frame-buffer images: a blank YV12 frame of the size asked, a
// texture of the current context made from its luma plane, a key to find it by;
// any other target is Mesa's own.
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "media/egl_image.h"
#include "support/widget_context.h"

namespace {

// Tests the layer's frame-buffer EGL images against a GL ES 1 context made current on a
// 32-pixel-square widget surface. Each test creates images through frame_image or a direct
// eglCreateImageKHR call and passes every real one to keep, so TearDown destroys it.
// media::gles::live_frame_buffer_images is then checked to see that the layer counts each live
// frame image and nothing else. Keys are read through key_of, which turns any failed query into 0,
// so a test can compare a key with 0 without checking the EGL result.
constexpr int kSide = 32;

// Builds the list width, height, format, EGL_NONE and creates an image on the current display with
// no context and no client buffer. The pixels therefore come from the layer rather than from a GL
// object. The format defaults to YV12, so most tests give only a size.
EGLImageKHR frame_image(EGLint width, EGLint height, EGLint format = EGL_FORMAT_YV12) {
  const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_BUFFER_FORMAT, format, EGL_NONE};
  return eglCreateImageKHR(eglGetCurrentDisplay(), EGL_NO_CONTEXT, EGL_FRAME_BUFFER_IMAGE, nullptr, attributes);
}

EGLint key_of(EGLImageKHR image) {
  EGLint key = 0;
  // The ternary returns 0 whenever the query fails, which the tests expect for a destroyed image
  // and for an image of another target.
  return eglQueryImage(eglGetCurrentDisplay(), image, EGL_BUFFER_KEY, &key) ? key : 0;
}

class FrameImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The EGL error is printed in hex so that a context that never became current shows why. The
    // count must start at 0 so that every count a test checks is its own.
    ASSERT_TRUE(gl_.current) << std::hex << eglGetError();
    ASSERT_EQ(media::gles::live_frame_buffer_images(), 0u);
  }
  void TearDown() override {
    // Destroying every kept image must bring the count back to 0; an image created without keep
    // would leave it above 0.
    for (EGLImageKHR image : images_) eglDestroyImageKHR(gl_.display, image);
    EXPECT_EQ(media::gles::live_frame_buffer_images(), 0u);
  }
  EGLImageKHR keep(EGLImageKHR image) {
    // Only real images are recorded, so TearDown never destroys EGL_NO_IMAGE_KHR. The handle is
    // passed through so that keep can wrap a create call inline, as the rejection cases do.
    if (image != EGL_NO_IMAGE_KHR) images_.push_back(image);
    return image;
  }

  // Owns the display and the current context that every test uses; its kSide square is the area
  // the texture test draws over and reads back.
  gles_test::WidgetContext gl_{kSide, kSide};
  std::vector<EGLImageKHR> images_;
};

TEST_F(FrameImage, EachImageHasAKeyOfItsOwnWhileItLives) {
  std::set<EGLint> keys;
  for (int i = 0; i < 3; ++i) {
    const EGLImageKHR image = keep(frame_image(640, 480));
    ASSERT_NE(image, EGL_NO_IMAGE_KHR) << i;
    const EGLint key = key_of(image);
    EXPECT_NE(key, 0);
    // A set holds each key once, so a final size of 3 means no two of the three 640x480 images
    // share a key.
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_EQ(media::gles::live_frame_buffer_images(), 3u);

  const EGLImageKHR gone = images_.back();
  // The image is taken out of images_ before it is destroyed here, so that TearDown does not
  // destroy it a second time.
  images_.pop_back();
  EXPECT_TRUE(eglDestroyImageKHR(gl_.display, gone));
  EXPECT_EQ(media::gles::live_frame_buffer_images(), 2u);
  // Querying the destroyed handle must fail, which key_of reports as 0.
  EXPECT_EQ(key_of(gone), 0) << "a destroyed image has no key";
}

// Binds a 64x48 image to an external texture through the OES entry point, which is looked up at
// run time with eglGetProcAddress and must exist.
TEST_F(FrameImage, TheImageIsABlankFrameAsATexture) {
  const EGLImageKHR image = keep(frame_image(64, 48));
  ASSERT_NE(image, EGL_NO_IMAGE_KHR);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_EXTERNAL_OES, texture);
  const auto target =
      reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(eglGetProcAddress("glEGLImageTargetTexture2DOES"));
  ASSERT_NE(target, nullptr);
  target(GL_TEXTURE_EXTERNAL_OES, static_cast<GLeglImageOES>(image));
  // A GL error here means the layer refused to back the texture with this image.
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // The texture over the whole surface: every pixel is the blank frame's luma.
  glViewport(0, 0, kSide, kSide);
  // The clear is white, so a draw that did nothing would read 255 on every channel, far from the
  // expected 16.
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Corners span clip space from -1 to 1 and coords span 0 to 1, so the four-vertex strip maps the
  // whole texture onto the whole 32x32 viewport.
  const GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  const GLfloat coords[] = {0, 0, 1, 0, 0, 1, 1, 1};
  glEnable(GL_TEXTURE_EXTERNAL_OES);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, corners);
  glTexCoordPointer(2, GL_FLOAT, 0, coords);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisable(GL_TEXTURE_EXTERNAL_OES);
  // Samples the corner (0,0), the centre (16,16) and the opposite corner (31,31). Each of R, G and
  // B must be within 1 of 16, the value the test expects for a blank frame's luma read through the
  // texture.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{kSide / 2, kSide / 2}, std::pair{kSide - 1, kSide - 1}}) {
    unsigned char rgba[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgba[c], 16, 1) << x << "," << y << " channel " << c;
  }
  glDeleteTextures(1, &texture);
}

// Each attribute list must yield no image. A width of 8194 is used rather than 8193 because 8193
// is odd and would be refused for oddness alone, which would not test the limit of 8192.
TEST_F(FrameImage, WhatIsNoFrameItCanHoldGetsNoImage) {
  struct Case {
    const char* what;
    std::vector<EGLint> attributes;
  };
  const Case cases[] = {
      {"no attributes", {EGL_NONE}},
      {"no format", {EGL_WIDTH, 64, EGL_HEIGHT, 48, EGL_NONE}},
      {"another format", {EGL_WIDTH, 64, EGL_HEIGHT, 48, EGL_BUFFER_FORMAT, EGL_FORMAT_YV12 + 1, EGL_NONE}},
      {"no width", {EGL_HEIGHT, 48, EGL_BUFFER_FORMAT, EGL_FORMAT_YV12, EGL_NONE}},
      {"a negative height", {EGL_WIDTH, 64, EGL_HEIGHT, -48, EGL_BUFFER_FORMAT, EGL_FORMAT_YV12, EGL_NONE}},
      {"an odd width", {EGL_WIDTH, 63, EGL_HEIGHT, 48, EGL_BUFFER_FORMAT, EGL_FORMAT_YV12, EGL_NONE}},
      {"an odd height", {EGL_WIDTH, 64, EGL_HEIGHT, 47, EGL_BUFFER_FORMAT, EGL_FORMAT_YV12, EGL_NONE}},
      {"wider than 8192", {EGL_WIDTH, 8194, EGL_HEIGHT, 2, EGL_BUFFER_FORMAT, EGL_FORMAT_YV12, EGL_NONE}},
      {"an attribute it does not know",
       {EGL_WIDTH, 64, EGL_HEIGHT, 48, EGL_BUFFER_FORMAT, EGL_FORMAT_YV12, EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_NONE}},
  };
  // keep wraps each call so that an image created by mistake is still destroyed in TearDown, and
  // the final count of 0 confirms that none was created.
  for (const Case& c : cases) {
    EXPECT_EQ(keep(eglCreateImageKHR(gl_.display, EGL_NO_CONTEXT, EGL_FRAME_BUFFER_IMAGE, nullptr,
                                     c.attributes.data())),
              EGL_NO_IMAGE_KHR)
        << c.what;
  }
  EXPECT_EQ(media::gles::live_frame_buffer_images(), 0u);
}

TEST_F(FrameImage, WithoutACurrentContextThereIsNoImage) {
  // With no context current, the attributes that succeed elsewhere must give no image. gl_.display
  // is passed because eglGetCurrentDisplay would now return no display.
  ASSERT_TRUE(eglMakeCurrent(gl_.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  const EGLint attributes[] = {EGL_WIDTH, 64, EGL_HEIGHT, 48, EGL_BUFFER_FORMAT, EGL_FORMAT_YV12, EGL_NONE};
  EXPECT_EQ(keep(eglCreateImageKHR(gl_.display, EGL_NO_CONTEXT, EGL_FRAME_BUFFER_IMAGE, nullptr, attributes)),
            EGL_NO_IMAGE_KHR);
  EXPECT_EQ(media::gles::live_frame_buffer_images(), 0u);
}

// Only EGL_BUFFER_KEY can be queried, and only with a place to write it and a real image. Asking
// for the width, passing a null out pointer, or passing no image each fail.
TEST_F(FrameImage, OnlyTheKeyOfAFrameImageCanBeAskedFor) {
  const EGLImageKHR image = keep(frame_image(64, 48));
  ASSERT_NE(image, EGL_NO_IMAGE_KHR);
  EGLint value = 0;
  EXPECT_FALSE(eglQueryImage(gl_.display, image, EGL_WIDTH, &value));
  EXPECT_FALSE(eglQueryImage(gl_.display, image, EGL_BUFFER_KEY, nullptr));
  EXPECT_FALSE(eglQueryImage(gl_.display, EGL_NO_IMAGE_KHR, EGL_BUFFER_KEY, &value));
}

// A texture-backed image made through EGL_GL_TEXTURE_2D_KHR must not change the frame-image count
// and has no key. Destroying it leaves the 4x4 texture alive, so the test deletes the texture
// itself.
TEST_F(FrameImage, AnImageOfAnotherTargetIsMesasAndNoFrame) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const unsigned char pixels[4 * 4 * 4] = {};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  const EGLint level[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_NONE};
  // The texture name is widened to a pointer-sized integer before being cast to the client-buffer
  // pointer.
  const EGLImageKHR image = eglCreateImageKHR(gl_.display, gl_.context, EGL_GL_TEXTURE_2D_KHR,
                                              reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(texture)), level);
  ASSERT_NE(image, EGL_NO_IMAGE_KHR) << std::hex << eglGetError();
  EXPECT_EQ(media::gles::live_frame_buffer_images(), 0u);
  EXPECT_EQ(key_of(image), 0);
  EXPECT_TRUE(eglDestroyImageKHR(gl_.display, image));
  EXPECT_TRUE(glIsTexture(texture)) << "the texture stays its owner's";
  glDeleteTextures(1, &texture);
}

}  // namespace
