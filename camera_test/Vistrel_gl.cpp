// The widget's drawing slot on the EGL/GLES path.
#include "Vistrel.h"

#include <QTimer>

#include <cstdio>

#include "gl_drawing.h"

void Vistrel::updateGL()
{
    eglMakeCurrent(g_eglDisplay, g_eglSurface, g_eglSurface, g_eglContext);
    EGLint error = eglGetError();
    // On failure the method returns before arming the timer at its end, so the redraw loop stops
    // until updateGL is called again.
    if (error != EGL_SUCCESS) {
        printf("draw() failed (error 0x%x)\n", static_cast<unsigned>(error));
        return;
    }

    setSquareProjection();
    glBindTexture(GL_TEXTURE_2D, m_texture);

    glVertexPointer(3, GL_FLOAT, 0, g_squareVertices);
    glTexCoordPointer(2, GL_FLOAT, 0, g_squareTexCoords);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    glBindTexture(GL_TEXTURE_2D, 0);
    eglWaitGL();
    eglSwapBuffers(g_eglDisplay, g_eglSurface);

    // Each successful draw re-arms a 10 ms single shot, so the square is redrawn about every 10 ms
    // plus the drawing time.
    QTimer::singleShot(10, this, SLOT(updateGL()));
}
