/*
 * A DirectShow video renderer for NV12 or YV12 video: it keeps the frame size from the
 * connection's format and shows each sample by passing its buffer address to showOverlayBuffer.
 * Receive goes straight to DoRenderSample, so CBaseVideoRenderer's own Receive, with its waiting
 * for presentation times, is not run.
 */
#include "CamSoftRenderer.h"

#include <cstring>
#include <new>

#include "CamSoftRendererPin.h"
#include "OverlayPresenter.h"

CamSoftRenderer::CamSoftRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseVideoRenderer(CLSID_CamSoftRenderer, nullptr, pUnk, phr), m_width(0), m_height(0) {
  CamSoftRendererPin* pin = new (std::nothrow) CamSoftRendererPin(phr, this, L"In");
  // The pin is stored only when it was made and its constructor reported success; otherwise it is
  // deleted and not stored.
  if (!pin) {
    *phr = E_OUTOFMEMORY;
  } else if (SUCCEEDED(*phr)) {
    m_pInputPin = pin;
  } else {
    delete pin;
  }
}

CamSoftRenderer::~CamSoftRenderer() {
  if (m_pInputPin) {
    delete m_pInputPin;
    m_pInputPin = nullptr;
  }
}

HRESULT CamSoftRenderer::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  if (!(*pmt->Type() == MEDIATYPE_Video) ||
      !(*pmt->Subtype() == MEDIASUBTYPE_NV12 || *pmt->Subtype() == MEDIASUBTYPE_YV12))
    return VFW_E_INVALIDMEDIATYPE;
  // Only a VideoInfo or VideoInfo2 block long enough for its header is read; with any other format
  // the type is still accepted and the size keeps its earlier values.
  if (*pmt->FormatType() == FORMAT_VideoInfo && pmt->FormatLength() >= sizeof(VIDEOINFOHEADER) && pmt->Format()) {
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, pmt->Format(), sizeof vih);
    m_width = vih.bmiHeader.biWidth;
    m_height = vih.bmiHeader.biHeight;
  } else if (*pmt->FormatType() == FORMAT_VideoInfo2 && pmt->FormatLength() >= sizeof(VIDEOINFOHEADER2) &&
             pmt->Format()) {
    VIDEOINFOHEADER2 vih;
    std::memcpy(&vih, pmt->Format(), sizeof vih);
    m_width = vih.bmiHeader.biWidth;
    m_height = vih.bmiHeader.biHeight;
  }
  // A negative biHeight marks a top-down frame, so -240 becomes 240 here.
  if (m_width < 0) m_width = -m_width;
  if (m_height < 0) m_height = -m_height;
  NKDbgPrintfW(L"WIDTH %d,HEIGHT %d,interleved\r\n", m_width, m_height);
  return S_OK;
}

HRESULT CamSoftRenderer::DoRenderSample(IMediaSample* pMediaSample) {
  if (!pMediaSample) return E_POINTER;
  BYTE* buffer = nullptr;
  pMediaSample->GetPointer(&buffer);
  showOverlayBuffer(buffer);
  return S_OK;
}

HRESULT CamSoftRenderer::Receive(IMediaSample* pMediaSample) { return DoRenderSample(pMediaSample); }
