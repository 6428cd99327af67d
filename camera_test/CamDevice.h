// The capture device: builds, runs and tears down the capture graph on "CAM1:"
// with the program's renderer, and owns the frame-event thread.
#pragma once

#include <QObject>
#include <QScopedPointer>

#include "CamBufferThread.h"
#include "com/ptr.h"
#include "dshow.h"

class CamSoftRenderer;

class CamDevice : public QObject
{
    Q_OBJECT

public:
    explicit CamDevice(QObject* parent);
    ~CamDevice();

public slots:
    void play();
    void pause();
    void stop();

private slots:
    void bufferUpdated(int index);

private:
    void buildGraph();

    CamSoftRenderer* m_renderer;
    CComPtr<IBaseFilter> m_source;
    CComPtr<IGraphBuilder> m_graph;
    CComPtr<IMediaControl> m_mediaControl;
    CComPtr<IMediaEventEx> m_mediaEvent;
    QScopedPointer<CamBufferThread> m_bufferThread;
};

// The first pin of the filter in that direction; the caller holds the filter, and
// the pin carries no reference of its own.
IPin* getPin(IBaseFilter* filter, PIN_DIRECTION direction);
