// The camera program's main window: starts the picture 100 ms after each show,
// restarts it on "Start", stops it and closes on "Stop".
#pragma once

#include <QScopedPointer>
#include <QWidget>
#include <QtGlobal>

#include "CamDevice.h"
#include "VistrelClass.h"

class Vistrel : public QWidget
{
    Q_OBJECT

public:
    explicit Vistrel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~Vistrel();

protected:
    void showEvent(QShowEvent* event) override;

protected slots:
    void onPlay();
    void onStop();
    void updateGL();

private:
    VistrelClass ui;
    QScopedPointer<CamDevice> m_device;
    quint32 m_texture;
};
