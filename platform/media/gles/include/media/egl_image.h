// The platform EGL's frame-buffer images, next to Mesa's own.
//
// eglCreateImageKHR with target EGL_FRAME_BUFFER_IMAGE and EGL_BUFFER_FORMAT set to
// EGL_FORMAT_YV12 makes an image over one YV12 frame of EGL_WIDTH x EGL_HEIGHT in
// platform memory (a blank frame), backed by a GL texture image of the current
// context made from its luma plane, so that glEGLImageTargetTexture2DOES binds it. eglQueryImage with
// EGL_BUFFER_KEY gives the buffer's key: nonzero, 32 bits, unique while the image
// lives. Other targets go to Mesa unchanged.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstddef>

inline constexpr EGLenum EGL_FRAME_BUFFER_IMAGE = 0x3190;
inline constexpr EGLint EGL_BUFFER_FORMAT = 0x3191;
inline constexpr EGLint EGL_FORMAT_YV12 = 0x3195;
inline constexpr EGLint EGL_BUFFER_KEY = 0x31A1;

extern "C" {
EGLImageKHR eglCreateImageKHR(EGLDisplay display, EGLContext context, EGLenum target, EGLClientBuffer buffer,
                              const EGLint* attributes);
EGLBoolean eglDestroyImageKHR(EGLDisplay display, EGLImageKHR image);
EGLBoolean eglQueryImage(EGLDisplay display, EGLImageKHR image, EGLint attribute, EGLint* value);
}

namespace media::gles {

// Frame-buffer images alive now.
size_t live_frame_buffer_images();

}  // namespace media::gles
