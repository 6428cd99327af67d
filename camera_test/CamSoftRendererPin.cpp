#include "CamSoftRendererPin.h"

#include <new>

#include "CamOverlayAllocator.h"
#include "CamSoftRenderer.h"

CamSoftRendererPin::CamSoftRendererPin(HRESULT* phr, CamSoftRenderer* pRenderer, LPCWSTR pName)
    : CRendererInputPin(pRenderer, phr, pName), m_pSoftRenderer(pRenderer) {}

CamSoftRendererPin::~CamSoftRendererPin() = default;

HRESULT CamSoftRendererPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!m_pAllocator) {
    HRESULT hr = S_OK;
    CamOverlayAllocator* allocator = new (std::nothrow) CamOverlayAllocator(nullptr, nullptr, m_pSoftRenderer, &hr);
    if (!allocator) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
      delete allocator;
      return hr;
    }
    m_pAllocator = allocator;
    m_pAllocator->AddRef();
  }
  *ppAllocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

HRESULT CamSoftRendererPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  if (!pAllocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (pAllocator != m_pAllocator) {
    pAllocator->AddRef();
    IMemAllocator* old = m_pAllocator;
    m_pAllocator = pAllocator;
    if (old) old->Release();
  }
  m_bReadOnly = static_cast<BYTE>(bReadOnly);
  return S_OK;
}
