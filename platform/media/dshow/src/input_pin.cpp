/*
 * Provides the input side of a pin connection: it answers IMemInputPin, lends or accepts the
 * allocator that carries samples, and gates Receive on connection, run state and flushing. The
 * output pin first calls GetAllocator, then NotifyAllocator with the one it settled on; from then
 * on m_pAllocator holds one reference until BreakConnect or destruction.
 */
#include <utility>

#include "pin_allocator.h"
#include "streams.h"

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator) {
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  // The default makes a plain CMemAllocator the first time one is asked for.
  return GetAllocatorMadeBy(ppAllocator, [](HRESULT* phr) -> IMemAllocator* {
    return NewComObject<CMemAllocator>(phr, L"", nullptr);
  });
}

HRESULT CBaseInputPin::GetAllocatorMadeBy(IMemAllocator** ppAllocator,
                                          const std::function<IMemAllocator*(HRESULT*)>& make) {
  if (!ppAllocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // Created lazily once; the pin keeps one reference and the caller gets a second one.
  if (!m_pAllocator) {
    HRESULT hr = S_OK;
    IMemAllocator* allocator = make(&hr);
    // A failed factory leaves the pin without an allocator, so a later call tries again.
    if (!allocator) return hr;
    m_pAllocator = allocator;
    m_pAllocator->AddRef();
  }
  *ppAllocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  if (!pAllocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // Passing the allocator already held only updates the read-only flag.
  if (pAllocator != m_pAllocator) {
    pAllocator->AddRef();
    // The new allocator is referenced before the old one is released.
    if (IMemAllocator* old = std::exchange(m_pAllocator, pAllocator)) old->Release();
  }
  m_bReadOnly = static_cast<BYTE>(bReadOnly != FALSE);
  return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// Checked in order: a disconnected pin fails before a stopped one, and flushing is reported as
// S_FALSE, meaning the sample is refused without an error.
HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing) return S_FALSE;
  return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* pSample) {
  if (!pSample) return E_POINTER;
  return CheckStreaming();
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
  if (!pSamples || !nSamplesProcessed) return E_POINTER;
  HRESULT hr = S_OK;
  *nSamplesProcessed = 0;
  while (*nSamplesProcessed < nSamples) {
    hr = Receive(pSamples[*nSamplesProcessed]);
    // Stops at the first sample not accepted, including S_FALSE while flushing; the count then
    // says how many went through.
    if (hr != S_OK) break;
    ++*nSamplesProcessed;
  }
  return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT CBaseInputPin::BeginFlush() {
  m_bFlushing = TRUE;
  return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
  m_bFlushing = FALSE;
  return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
  DropAllocator(m_pAllocator);
  return S_OK;
}

// Decommitting here lets buffers be released when the filter stops, and the flush flag is cleared
// so the next run starts clean.
HRESULT CBaseInputPin::Inactive() {
  m_bFlushing = FALSE;
  if (m_pAllocator) m_pAllocator->Decommit();
  return S_OK;
}
