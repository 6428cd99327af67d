// Frame-buffer images: one YV12 frame in our memory, a GL texture made from its
// luma plane, and Mesa's image over that texture.
#include "media/egl_image.h"

#include <GLES/gl.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace {

// One frame-buffer image: its key, the GL texture that Mesa's image wraps, and the YV12 frame
// bytes, kept for as long as the image lives.
struct FrameImage {
  EGLint key = 0;
  GLuint texture = 0;
  std::vector<unsigned char> frame;
};

std::mutex& lock() {
  static std::mutex m;
  return m;
}
// Maps frame-buffer images by handle and is guarded by lock(). Images that Mesa makes for other
// targets have no entry here.
std::map<EGLImageKHR, FrameImage>& images() {
  static std::map<EGLImageKHR, FrameImage> m;
  return m;
}

// Resolves an entry point by name through eglGetProcAddress. A null result makes the callers
// return EGL_NO_IMAGE_KHR or EGL_FALSE.
template <class F>
F mesa(const char* name) {
  return reinterpret_cast<F>(eglGetProcAddress(name));
}

// A key that no live image holds; call with lock() held.
EGLint next_key() {
  static uint32_t last = 0;
  for (;;) {
    // Keys run from 1 to 0x7FFFFFFF and then wrap to 1, so they are never zero and stay positive
    // as EGLint. After a wrap, a key still held by a live image is skipped.
    last = last == 0x7FFFFFFF ? 1 : last + 1;
    bool taken = false;
    for (const auto& [image, frame] : images()) taken = taken || frame.key == static_cast<EGLint>(last);
    if (!taken) return static_cast<EGLint>(last);
  }
}

struct FrameRequest {
  EGLint width = 0, height = 0, format = 0;
};

bool read_attributes(const EGLint* attributes, FrameRequest& out) {
  // Reads the list in pairs up to EGL_NONE, and a null list reads as empty. Any attribute other
  // than width, height and format rejects the request.
  for (const EGLint* a = attributes; a && *a != EGL_NONE; a += 2) {
    if (a[0] == EGL_WIDTH) out.width = a[1];
    else if (a[0] == EGL_HEIGHT) out.height = a[1];
    else if (a[0] == EGL_BUFFER_FORMAT) out.format = a[1];
    else return false;
  }
  return true;
}

constexpr EGLint kMaxSide = 8192;

EGLImageKHR create_frame_image(EGLDisplay display, const EGLint* attributes) {
  FrameRequest request;
  // Both sides must be even for YV12's halved chroma planes, and positive, and at most 8192. A
  // missing format stays 0 and is rejected.
  if (!read_attributes(attributes, request) || request.format != EGL_FORMAT_YV12 || request.width <= 0 ||
      request.height <= 0 || request.width > kMaxSide || request.height > kMaxSide || request.width % 2 ||
      request.height % 2)
    return EGL_NO_IMAGE_KHR;
  EGLContext context = eglGetCurrentContext();
  if (context == EGL_NO_CONTEXT) return EGL_NO_IMAGE_KHR;

  // The luma plane comes first, then two quarter-size chroma planes. For example, 640x480 gives
  // 307200 + 153600 = 460800 bytes.
  const size_t luma = static_cast<size_t>(request.width) * static_cast<size_t>(request.height);
  FrameImage frame;
  frame.frame.assign(luma, 16);  // black: Y 16, then both chroma planes at 128
  frame.frame.resize(luma + luma / 2, 128);

  glGenTextures(1, &frame.texture);
  glBindTexture(GL_TEXTURE_2D, frame.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Luma rows are packed with no padding. An even width such as 6 is not a multiple of 4, so the
  // unpack alignment must be 1.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, request.width, request.height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
               frame.frame.data());
  glBindTexture(GL_TEXTURE_2D, 0);

  // Mesa's image covers level 0 of the texture in the current context.
  static const auto create = mesa<PFNEGLCREATEIMAGEKHRPROC>("eglCreateImageKHR");
  const EGLint level[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_NONE};
  EGLImageKHR image =
      create ? create(display, context, EGL_GL_TEXTURE_2D_KHR,
                      reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(frame.texture)), level)
             : EGL_NO_IMAGE_KHR;
  // When Mesa refuses, the texture is deleted and nothing is recorded.
  if (image == EGL_NO_IMAGE_KHR) {
    glDeleteTextures(1, &frame.texture);
    return EGL_NO_IMAGE_KHR;
  }
  // The key is picked and the entry inserted under one lock hold, so no other image can take the
  // same key in between.
  std::lock_guard guard(lock());
  frame.key = next_key();
  images().emplace(image, std::move(frame));
  return image;
}

}  // namespace

extern "C" EGLImageKHR eglCreateImageKHR(EGLDisplay display, EGLContext context, EGLenum target,
                                         EGLClientBuffer buffer, const EGLint* attributes) {
  if (target == EGL_FRAME_BUFFER_IMAGE) return create_frame_image(display, attributes);
  static const auto create = mesa<PFNEGLCREATEIMAGEKHRPROC>("eglCreateImageKHR");
  return create ? create(display, context, target, buffer, attributes) : EGL_NO_IMAGE_KHR;
}

extern "C" EGLBoolean eglDestroyImageKHR(EGLDisplay display, EGLImageKHR image) {
  static const auto destroy = mesa<PFNEGLDESTROYIMAGEKHRPROC>("eglDestroyImageKHR");
  GLuint texture = 0;
  {
    std::lock_guard guard(lock());
    auto it = images().find(image);
    if (it != images().end()) {
      texture = it->second.texture;
      images().erase(it);
    }
  }
  // The entry is already gone before Mesa destroys the image. The texture is deleted afterwards,
  // and only while a context is current.
  EGLBoolean done = destroy ? destroy(display, image) : EGL_FALSE;
  if (texture && eglGetCurrentContext() != EGL_NO_CONTEXT) glDeleteTextures(1, &texture);
  return done;
}

extern "C" EGLBoolean eglQueryImage(EGLDisplay, EGLImageKHR image, EGLint attribute, EGLint* value) {
  std::lock_guard guard(lock());
  auto it = images().find(image);
  // Only EGL_BUFFER_KEY is answered, and only for images made here.
  if (it == images().end() || attribute != EGL_BUFFER_KEY || !value) return EGL_FALSE;
  *value = it->second.key;
  return EGL_TRUE;
}

namespace media::gles {

size_t live_frame_buffer_images() {
  std::lock_guard guard(lock());
  return images().size();
}

}  // namespace media::gles
