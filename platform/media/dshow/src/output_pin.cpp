/*
 * Implements the output side of a pin connection: CheckConnect keeps the peer's IMemInputPin,
 * CompleteConnect negotiates the allocator, Active and Inactive commit and decommit it with the
 * filter's state, and samples are obtained from that allocator and handed to the peer's Receive.
 * BreakConnect releases both held references, and the destructor calls it as well.
 */
#include "pin_allocator.h"
#include "streams.h"

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

// The qualified call runs this class's version.
CBaseOutputPin::~CBaseOutputPin() { CBaseOutputPin::BreakConnect(); }

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  // A reference from an earlier connection attempt is released before querying the new peer.
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
  // A peer without IMemInputPin cannot receive samples, so the connection is refused.
  if (FAILED(hr) || !m_pInputPin) {
    m_pInputPin = nullptr;
    return E_NOINTERFACE;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
  DropAllocator(m_pAllocator);
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(m_pInputPin, &m_pAllocator); }

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  if (!pPin || !ppAlloc) return E_POINTER;
  if (*ppAlloc) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }
  ALLOCATOR_PROPERTIES request{};
  // The result is ignored: the input pin's default returns E_NOTIMPL and leaves the request
  // zeroed.
  pPin->GetAllocatorRequirements(&request);
  // A zero alignment is raised to 1.
  if (request.cbAlign == 0) request.cbAlign = 1;
  HRESULT hr = pPin->GetAllocator(ppAlloc);
  // The input pin's allocator is preferred; only if it has none does this pin make its own.
  if (FAILED(hr) || !*ppAlloc) {
    *ppAlloc = nullptr;
    hr = InitAllocator(ppAlloc);
    if (FAILED(hr)) return hr;
  }
  hr = DecideBufferSize(*ppAlloc, &request);
  // The input pin is told which allocator was chosen, never read-only from this side.
  if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
  // On failure no allocator is kept, so Active later reports VFW_E_NO_ALLOCATOR.
  if (FAILED(hr)) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }
  return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
  HRESULT hr = S_OK;
  auto* allocator = NewComObject<CMemAllocator>(&hr, L"", nullptr);
  if (!allocator) return hr;
  *ppAlloc = allocator;
  allocator->AddRef();
  return S_OK;
}

// Committing lets GetDeliveryBuffer hand out samples; called by the filter when it leaves the
// stopped state.
HRESULT CBaseOutputPin::Active() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

// These are calls meant for input pins, so an output pin rejects them.
HRESULT CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  // Delivery goes straight to the peer's Receive on the calling thread.
  return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndOfStream();
}
