/*
 * Builds a capture graph that loads a capture source on "CAM1:" as 640x480 YV12 and connects it
 * straight to the program's soft renderer, then starts, pauses and stops it through IMediaControl.
 * The constructor makes the graph, the renderer and the frame-event thread before buildGraph,
 * which gives up at the first failing step and leaves later members empty, so the methods test
 * what they use. CamBufferThread's frameUpdate is wired to bufferUpdated. Teardown stops the
 * graph, disconnects and releases the filters, then ends the thread before dropping the COM
 * interfaces.
 */
#include "CamDevice.h"

#include <cstring>

#include "CamSoftRenderer.h"
#include "media_ids.h"
#include "winbase.h"

IPin* getPin(IBaseFilter* filter, PIN_DIRECTION direction)
{
    CComPtr<IEnumPins> pins;
    // Returns null when the pins cannot be listed or none has the wanted direction.
    if (FAILED(filter->EnumPins(&pins)))
        return nullptr;
    IPin* pin = nullptr;
    IPin* found = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION pinDirection = PINDIR_INPUT;
        // If QueryDirection fails, the pin keeps the PINDIR_INPUT default and counts as an input.
        pin->QueryDirection(&pinDirection);
        if (pinDirection == direction) {
            found = pin;
            break;
        }
        pin->Release();
    }
    // The filter keeps the pin alive.
    if (found)
        found->Release();
    return found;
}

CamDevice::CamDevice(QObject* parent)
    : QObject(parent), m_renderer(nullptr)
{
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(&m_graph));
    // A failed CoCreateInstance leaves m_graph empty, so neither control interface is asked for.
    if (m_graph) {
        m_graph.QueryInterface(&m_mediaControl);
        m_graph.QueryInterface(&m_mediaEvent);
    }

    HRESULT hr = S_OK;
    m_renderer = new CamSoftRenderer(nullptr, &hr);
    // This reference is the device's own; the destructor gives it back.
    m_renderer->AddRef();
    if (m_graph)
        m_graph->AddFilter(m_renderer, L"Soft Renderer");

    m_bufferThread.reset(new CamBufferThread(this));
    connect(m_bufferThread.data(), SIGNAL(frameUpdate(int)), this, SLOT(bufferUpdated(int)));

    buildGraph();
}

void CamDevice::buildGraph()
{
    // Each early return leaves the graph unconnected; play then runs whatever the graph holds.
    if (FAILED(CoCreateInstance(CLSID_VideoCaptureSource, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                reinterpret_cast<void**>(&m_source))))
        return;
    if (!m_graph || FAILED(m_graph->AddFilter(m_source, L"Test Video Capture Source")))
        return;
    CComPtr<IFileSourceFilter> fileSource;
    if (FAILED(m_source.QueryInterface(&fileSource)))
        return;

    AM_MEDIA_TYPE mediaType;
    VIDEOINFOHEADER2 videoInfo;
    memset(&mediaType, 0, sizeof(mediaType));
    memset(&videoInfo, 0, sizeof(videoInfo));
    videoInfo.bmiHeader.biWidth = 640;
    videoInfo.bmiHeader.biHeight = 480;
    mediaType.majortype = MEDIATYPE_Video;
    mediaType.subtype = MEDIASUBTYPE_YV12;
    mediaType.bFixedSizeSamples = FALSE;
    mediaType.bTemporalCompression = FALSE;
    mediaType.lSampleSize = 0;
    mediaType.formattype = FORMAT_VideoInfo2;
    mediaType.pUnk = nullptr;
    mediaType.cbFormat = sizeof(VIDEOINFOHEADER2);
    mediaType.pbFormat = reinterpret_cast<BYTE*>(&videoInfo);

    // A failed Load is only logged: the pins are still looked up and connecting is still tried.
    if (FAILED(fileSource->Load(L"CAM1:", &mediaType)))
        NKDbgPrintfW(L"\n VideoCapture: pFileSource->Load FAILED");

    CComPtr<IPin> output = getPin(m_source, PINDIR_OUTPUT);
    if (!output)
        return;
    CComPtr<IPin> input = getPin(m_renderer, PINDIR_INPUT);
    if (!input)
        return;
    if (FAILED(m_graph->ConnectDirect(output, input, nullptr)))
        NKDbgPrintfW(L"\n VideoCapture: pFileSource->Load FAILED %d", GetLastError());
}

CamDevice::~CamDevice()
{
    if (m_mediaControl)
        m_mediaControl->Stop();

    // Filters are unhooked only when the renderer still has an input pin; otherwise the renderer
    // is released at the end.
    CComPtr<IPin> input = m_renderer ? getPin(m_renderer, PINDIR_INPUT) : nullptr;
    if (input) {
        if (!m_graph || FAILED(m_graph->Disconnect(input)))
            NKDbgPrintfW(L"\n VideoCapture: Disconnect render filter %d", GetLastError());
        if (m_graph) {
            m_graph->RemoveFilter(m_renderer);
            if (m_source)
                m_graph->RemoveFilter(m_source);
        }
        input.Release();
        m_renderer->Release();
        m_renderer = nullptr;
        m_source.Release();
    }

    m_bufferThread->quit();
    // Waiting after quit means run has closed its event handles before the thread object is
    // deleted.
    m_bufferThread->wait();
    m_bufferThread.reset();

    m_mediaEvent.Release();
    m_mediaControl.Release();
    m_graph.Release();
    m_source.Release();
    if (m_renderer) {
        m_renderer->Release();
        m_renderer = nullptr;
    }
}

void CamDevice::play()
{
    if (m_mediaControl)
        m_mediaControl->Run();
    // The event thread starts after the graph is told to run; QThread::start does nothing on a
    // thread already running.
    m_bufferThread->start(QThread::InheritPriority);
}

void CamDevice::pause()
{
    if (m_mediaControl)
        m_mediaControl->Pause();
}

void CamDevice::stop()
{
    // The thread is told to end first; it is not waited for here.
    m_bufferThread->quit();
    if (m_mediaControl)
        m_mediaControl->Stop();
}

void CamDevice::bufferUpdated(int index)
{
    Q_UNUSED(index);
}
