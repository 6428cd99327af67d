/*
 * A renderer filter with a single input pin, created on first request, which forwards samples, end
 * of stream, flushing and the connection steps to the filter. Receive runs each sample under
 * m_RendererLock through OnRenderStart, DoRenderSample and OnRenderEnd. Stop takes the same lock
 * after the base stop, so it waits for a sample already being rendered. The video renderer adds
 * the IQualProp frame counters and counts drawn frames in OnRenderEnd. The pin uses the filter's
 * m_InterfaceLock as its own lock.
 */
#include <new>

#include "streams.h"

CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(pName, pUnk, &m_InterfaceLock, RenderClass, phr) {}

CBaseRenderer::~CBaseRenderer() {
  // The filter owns its pin and deletes it.
  delete m_pInputPin;
  m_pInputPin = nullptr;
}

int CBaseRenderer::GetPinCount() { return 1; }

CBasePin* CBaseRenderer::GetPin(int n) {
  CAutoLock lock(&m_InterfaceLock);
  // Only index 0 exists. The pin is created once and kept.
  if (n != 0) return nullptr;
  if (!m_pInputPin) {
    HRESULT hr = S_OK;
    m_pInputPin = new (std::nothrow) CRendererInputPin(this, &hr, L"In");
    // A pin whose constructor reported failure through hr is discarded. GetPin then returns null,
    // and the next call tries again.
    if (m_pInputPin && FAILED(hr)) {
      delete m_pInputPin;
      m_pInputPin = nullptr;
    }
  }
  return m_pInputPin;
}

HRESULT CBaseRenderer::Stop() {
  const HRESULT hr = CBaseFilter::Stop();
  // A Receive in progress holds the renderer lock: Stop returns after it.
  CAutoLock lock(&m_RendererLock);
  return hr;
}

HRESULT CBaseRenderer::SetMediaType(const CMediaType*) { return S_OK; }
HRESULT CBaseRenderer::BreakConnect() { return S_OK; }
HRESULT CBaseRenderer::CompleteConnect(IPin*) { return S_OK; }
HRESULT CBaseRenderer::Active() { return S_OK; }
HRESULT CBaseRenderer::Inactive() { return S_OK; }

HRESULT CBaseRenderer::Receive(IMediaSample* pMediaSample) {
  if (!pMediaSample) return E_POINTER;
  CAutoLock lock(&m_RendererLock);
  // Samples arriving after Stop are refused. Samples arriving during a flush are dropped with
  // S_FALSE and never rendered.
  if (m_State == State_Stopped) return VFW_E_WRONG_STATE;
  if (m_pInputPin && m_pInputPin->IsFlushing()) return S_FALSE;
  OnRenderStart(pMediaSample);
  const HRESULT hr = DoRenderSample(pMediaSample);
  // OnRenderEnd runs even when DoRenderSample failed, and the render result is what gets returned.
  OnRenderEnd(pMediaSample);
  return hr;
}

HRESULT CBaseRenderer::EndOfStream() {
  if (m_State == State_Stopped) return VFW_E_WRONG_STATE;
  // Unless the filter is stopped, end of stream is reported to the graph as EC_COMPLETE.
  NotifyEvent(EC_COMPLETE, S_OK, 0);
  return S_OK;
}

HRESULT CBaseRenderer::BeginFlush() { return S_OK; }
HRESULT CBaseRenderer::EndFlush() { return S_OK; }

CBaseVideoRenderer::CBaseVideoRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer(RenderClass, pName, pUnk, phr) {}

CBaseVideoRenderer::~CBaseVideoRenderer() = default;

HRESULT CBaseVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IQualProp) return GetInterface(static_cast<IQualProp*>(this), ppv);
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// Counts every sample that reaches OnRenderEnd, whatever DoRenderSample returned.
void CBaseVideoRenderer::OnRenderEnd(IMediaSample*) { ++m_cFramesDrawn; }

HRESULT CBaseVideoRenderer::get_FramesDroppedInRenderer(int* pcFrames) {
  if (!pcFrames) return E_POINTER;
  *pcFrames = m_cFramesDropped;
  return S_OK;
}

HRESULT CBaseVideoRenderer::get_FramesDrawn(int* pcFramesDrawn) {
  if (!pcFramesDrawn) return E_POINTER;
  *pcFramesDrawn = m_cFramesDrawn;
  return S_OK;
}

HRESULT CBaseVideoRenderer::get_AvgFrameRate(int*) { return E_NOTIMPL; }
HRESULT CBaseVideoRenderer::get_Jitter(int*) { return E_NOTIMPL; }
HRESULT CBaseVideoRenderer::get_AvgSyncOffset(int*) { return E_NOTIMPL; }
HRESULT CBaseVideoRenderer::get_DevSyncOffset(int*) { return E_NOTIMPL; }
HRESULT CBaseVideoRenderer::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT CBaseVideoRenderer::SetSink(IQualityControl* piqc) {
  m_pQSink = piqc;
  return S_OK;
}

CRendererInputPin::CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name)
    : CBaseInputPin(L"Renderer input pin", pRenderer, &pRenderer->m_InterfaceLock, phr, Name),
      m_pRenderer(pRenderer) {}

HRESULT CRendererInputPin::Receive(IMediaSample* pSample) { return m_pRenderer->Receive(pSample); }

HRESULT CRendererInputPin::EndOfStream() { return m_pRenderer->EndOfStream(); }

HRESULT CRendererInputPin::BeginFlush() {
  // The base pin handles the flush before the renderer does on BeginFlush, and after it on
  // EndFlush. The renderer's handlers therefore run inside the base pin's flush.
  CBaseInputPin::BeginFlush();
  return m_pRenderer->BeginFlush();
}

HRESULT CRendererInputPin::EndFlush() {
  const HRESULT hr = m_pRenderer->EndFlush();
  CBaseInputPin::EndFlush();
  return hr;
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) { return m_pRenderer->CheckMediaType(pmt); }

HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt) {
  // The base pin records the type first; the renderer is told only if that succeeds.
  const HRESULT hr = CBaseInputPin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pRenderer->SetMediaType(pmt);
}

HRESULT CRendererInputPin::BreakConnect() {
  // Tearing down starts with the renderer. If the renderer fails, the base pin keeps its state.
  const HRESULT hr = m_pRenderer->BreakConnect();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pReceivePin) {
  // The renderer sees the connection first; its failure stops the base pin's CompleteConnect.
  const HRESULT hr = m_pRenderer->CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CRendererInputPin::Active() {
  const HRESULT hr = CBaseInputPin::Active();
  if (FAILED(hr)) return hr;
  return m_pRenderer->Active();
}

HRESULT CRendererInputPin::Inactive() {
  // The renderer's Inactive result is ignored; only the base pin's result is returned.
  m_pRenderer->Inactive();
  return CBaseInputPin::Inactive();
}
