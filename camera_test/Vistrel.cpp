/*
 * The main window builds its form, and each show schedules onPlay 100 ms later. onPlay copies the
 * widget's rectangle for drawing and starts a new CamDevice; onStop stops and drops any device
 * before closing.
 */
#include "Vistrel.h"

#include <QTimer>

#include "gl_drawing.h"

Vistrel::Vistrel(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_texture(0)
{
    ui.setupUi(this);
}

Vistrel::~Vistrel()
{
}

void Vistrel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(100, this, SLOT(onPlay()));
}

void Vistrel::onPlay()
{
    g_displayRect = rect();
    // The old device goes only after the new one is built.
    m_device.reset(new CamDevice(this));
    m_device->play();
}

void Vistrel::onStop()
{
    if (m_device)
        m_device->stop();
    m_device.reset();
    close();
}
