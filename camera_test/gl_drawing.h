// The EGL/GLES drawing path of the camera window: frame buffers as EGL images,
// each bound to a texture, drawn on the widget's window.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <QList>
#include <QRect>

class QWidget;

extern EGLDisplay g_eglDisplay;
extern EGLContext g_eglContext;
extern EGLSurface g_eglSurface;
// Parallel lists, one entry per image made by createImageTexture.
extern QList<EGLImageKHR> g_eglImages;
extern QList<int> g_bufferAddresses;
extern QList<GLuint> g_textures;
// The widget's rectangle, copied on each start of the picture.
extern QRect g_displayRect;

// The square, a triangle strip of four vertices.
extern const GLfloat g_squareVertices[12];
extern const GLfloat g_squareTexCoords[8];

void initEGL(QWidget* widget);
int createImageTexture(int width, int height);
void drawBuffer(int address);
void releaseGL();

// One unit one pixel of g_displayRect, origin top left, scaled for the square.
void setSquareProjection();
