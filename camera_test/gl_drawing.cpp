/*
 * Sets up EGL and GLES 1 on a widget and draws a textured square. initEGL must run first: it makes
 * the display, window surface and context current, and createImageTexture relies on that through
 * eglGetCurrentDisplay. Each createImageTexture makes a YV12 EGL image and binds it to a new
 * external texture. It appends image, buffer key and texture to the three lists at the same index.
 * drawBuffer finds the texture by that key and draws it, and releaseGL destroys the images and
 * textures. setSquareProjection reads g_displayRect, which Vistrel::onPlay sets.
 */
#include "gl_drawing.h"

#include <GLES/glext.h>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "media/egl_image.h"
#include "media/gles.h"

EGLDisplay g_eglDisplay = EGL_NO_DISPLAY;
EGLContext g_eglContext = EGL_NO_CONTEXT;
EGLSurface g_eglSurface = EGL_NO_SURFACE;
QList<EGLImageKHR> g_eglImages;
QList<int> g_bufferAddresses;
QList<GLuint> g_textures;
QRect g_displayRect;

// With setSquareProjection's scale of 100 these corners span pixels 25 to 75 on both axes: a 50×50
// square with its top left at (25, 25).
const GLfloat g_squareVertices[12] = {
    0.25f, 0.25f, 0.0f,  //
    0.75f, 0.25f, 0.0f,  //
    0.25f, 0.75f, 0.0f,  //
    0.75f, 0.75f, 0.0f,
};
// Texture corners in the same order as the vertices, so texture coordinate (0, 0) lands at the
// square's top left.
const GLfloat g_squareTexCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};

void initEGL(QWidget* widget)
{
    g_eglDisplay = media::gles::widget_display(*widget);
    eglInitialize(g_eglDisplay, nullptr, nullptr);

    const EGLint configAttributes[] = {
        EGL_RED_SIZE, 8,
        EGL_GREEN_SIZE, 8,
        EGL_BLUE_SIZE, 8,
        EGL_DEPTH_SIZE, 16,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
        EGL_SURFACE_TYPE, media::gles::surface_type(g_eglDisplay),
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // At most one configuration is asked for; when none matches, config stays null, as the print
    // shows.
    eglChooseConfig(g_eglDisplay, configAttributes, &config, 1, &configs);
    printf("EGLConfig = %p\n", config);

    g_eglSurface = media::gles::widget_surface(g_eglDisplay, config, *widget);

    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    g_eglContext = eglCreateContext(g_eglDisplay, config, EGL_NO_CONTEXT, contextAttributes);
    printf("EGLContext = %p\n", g_eglContext);

    eglMakeCurrent(g_eglDisplay, g_eglSurface, g_eglSurface, g_eglContext);

    glViewport(0, 0, widget->width(), widget->height());
    glClearColor(0.3f, 0.2f, 0.1f, 1.0f);
    glClearDepthf(1.0f);
    // Cleared once here for updateGL, which draws without a clear; drawBuffer
    // clears depth with colour on every frame.
    glClear(GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    // With y pointing down the square's triangles wind clockwise.
    glFrontFace(GL_CW);
    glEnable(GL_DEPTH_TEST);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // This projection lasts only until the first draw: drawBuffer and updateGL both replace it
    // through setSquareProjection.
    glFrustumf(0, 100, 100, 0, 2, 10);
    glMatrixMode(GL_MODELVIEW);
    glEnableClientState(GL_VERTEX_ARRAY);
}

int createImageTexture(int width, int height)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);

    const EGLint attributes[] = {
        EGL_WIDTH, width,
        EGL_HEIGHT, height,
        EGL_BUFFER_FORMAT, EGL_FORMAT_YV12,
        EGL_NONE,
    };
    EGLImageKHR image = eglCreateImageKHR(eglGetCurrentDisplay(), EGL_NO_CONTEXT, EGL_FRAME_BUFFER_IMAGE, nullptr,
                                          attributes);
    // On failure the texture is deleted, nothing is appended to the lists and 0 is returned.
    if (image == EGL_NO_IMAGE_KHR) {
        glDeleteTextures(1, &texture);
        return 0;
    }

    EGLint address = 0;
    eglQueryImage(eglGetCurrentDisplay(), image, EGL_BUFFER_KEY, &address);

    // The extension entry point is looked up once, on the first call, and kept for later ones.
    static const auto targetTexture =
        reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(eglGetProcAddress("glEGLImageTargetTexture2DOES"));
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, texture);
    targetTexture(GL_TEXTURE_EXTERNAL_OES, static_cast<GLeglImageOES>(image));

    g_textures.append(texture);
    g_eglImages.append(image);
    g_bufferAddresses.append(address);
    return address;
}

void setSquareProjection()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(0, g_displayRect.width(), g_displayRect.height(), 0, -1, 1);
    glShadeModel(GL_FLAT);
    glScalef(100, 100, 0);
}

void drawBuffer(int address)
{
    eglMakeCurrent(g_eglDisplay, g_eglSurface, g_eglSurface, g_eglContext);
    // Any error left pending in GL ends the process with status 1 instead of drawing.
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        printf("draw() failed (error 0x%x)\n", error);
        exit(1);
    }

    GLuint texture = 0;
    // The first entry whose key equals address gives the texture; an unknown address leaves
    // texture 0.
    for (int i = 0; i < g_bufferAddresses.size(); ++i) {
        if (g_bufferAddresses.at(i) == address) {
            texture = g_textures.at(i);
            break;
        }
    }

    // A window surface's depth is undefined after a swap: clear it with colour.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    setSquareProjection();

    // The buffer's texture, when there is one, covers the square.
    if (texture) {
        glEnable(GL_TEXTURE_EXTERNAL_OES);
        glBindTexture(GL_TEXTURE_EXTERNAL_OES, texture);
        glTexCoordPointer(2, GL_FLOAT, 0, g_squareTexCoords);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glVertexPointer(3, GL_FLOAT, 0, g_squareVertices);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (texture) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glBindTexture(GL_TEXTURE_EXTERNAL_OES, 0);
        glDisable(GL_TEXTURE_EXTERNAL_OES);
    }

    eglWaitGL();
    eglSwapBuffers(g_eglDisplay, g_eglSurface);
}

void releaseGL()
{
    for (EGLImageKHR image : g_eglImages)
        eglDestroyImageKHR(g_eglDisplay, image);
    for (GLuint texture : g_textures)
        glDeleteTextures(1, &texture);
}
