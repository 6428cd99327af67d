/*
 * A DirectShow allocator whose samples wrap overlay buffers instead of heap memory. SetProperties
 * takes the request as given when alignment is 1; Alloc sets up the overlay at the renderer's size
 * and wraps one buffer a sample. ReallyFree returns every buffer and resets the overlay; FailAlloc
 * undoes a partial Alloc.
 */
#include "CamOverlayAllocator.h"

#include <new>

#include "CamSoftRenderer.h"
#include "OverlayPresenter.h"

CamOverlayAllocator::CamOverlayAllocator(LPCTSTR pName, LPUNKNOWN pUnk, CamSoftRenderer* pRenderer, HRESULT* phr)
    : CMemAllocator(pName, pUnk, phr), m_pSoftRenderer(pRenderer) {}

CamOverlayAllocator::~CamOverlayAllocator() {
  if (m_pBuffer) ReallyFree();
}

HRESULT CamOverlayAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (!pRequest || !pActual) return E_POINTER;
  CAutoLock lock(&m_cs);
  *pActual = ALLOCATOR_PROPERTIES{0, 0, 0, 0};
  if (pRequest->cbAlign != 1) return VFW_E_BADALIGN;
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  // Fails while any sample is still out of the free list.
  if (m_lAllocated != m_lFree.GetCount()) return VFW_E_BUFFERS_OUTSTANDING;
  pActual->cbBuffer = m_lSize = pRequest->cbBuffer;
  pActual->cBuffers = m_lCount = pRequest->cBuffers;
  pActual->cbAlign = m_lAlignment = pRequest->cbAlign;
  pActual->cbPrefix = m_lPrefix = pRequest->cbPrefix;
  m_bChanged = TRUE;
  return S_OK;
}

HRESULT CamOverlayAllocator::Alloc() {
  CAutoLock lock(&m_cs);
  HRESULT hr = CBaseAllocator::Alloc();
  if (FAILED(hr)) return hr;
  // S_FALSE from the base means nothing changed, so the current buffers stay.
  if (hr == S_FALSE) return S_OK;
  if (m_pBuffer) {
    ReallyFree();
    m_pBuffer = nullptr;
  }
  LONG size = m_lSize + m_lPrefix;
  // Rounds up to a multiple of the alignment: 1000 with 16 becomes 1008.
  if (m_lAlignment > 1) size = (size + m_lAlignment - 1) / m_lAlignment * m_lAlignment;

  if (initOverlay(static_cast<DWORD>(m_pSoftRenderer->m_width), static_cast<DWORD>(m_pSoftRenderer->m_height),
                  m_lCount) != 0)
    return FailAlloc();
  BYTE* last = nullptr;
  while (m_lAllocated < m_lCount) {
    BYTE* buffer = static_cast<BYTE*>(getFreeOverlayBuffer(static_cast<DWORD>(size)));
    if (!buffer) return FailAlloc();
    hr = S_OK;
    // The sample's length is m_lSize alone, though the buffer asked for includes prefix and
    // padding.
    CMediaSample* sample = new (std::nothrow) CMediaSample(nullptr, this, &hr, buffer, m_lSize);
    if (!sample) return FailAlloc();
    m_lFree.Add(sample);
    ++m_lAllocated;
    last = buffer;
  }
  // m_pBuffer only records that overlay buffers exist; ReallyFree uses it to decide on resetting
  // the overlay.
  m_pBuffer = last;
  m_bChanged = FALSE;
  return S_OK;
}

HRESULT CamOverlayAllocator::FailAlloc() {
  while (CMediaSample* sample = m_lFree.RemoveHead()) delete sample;
  m_lAllocated = 0;
  m_pBuffer = nullptr;
  resetOverlay();
  return E_OUTOFMEMORY;
}

void CamOverlayAllocator::ReallyFree() {
  CAutoLock lock(&m_cs);
  while (CMediaSample* sample = m_lFree.RemoveHead()) {
    BYTE* buffer = nullptr;
    // Each sample's pointer is the overlay buffer it wraps, which goes back before the sample is
    // deleted.
    sample->GetPointer(&buffer);
    releaseOverlayBuffer(buffer);
    delete sample;
  }
  m_lAllocated = 0;
  if (m_pBuffer) {
    resetOverlay();
    m_pBuffer = nullptr;
  }
  CMemAllocator::ReallyFree();
}
