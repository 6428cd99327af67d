/*
 * The renderer's input pin keeps its renderer so that the allocator it proposes can be a
 * CamOverlayAllocator made for that renderer, whose samples are overlay back buffers.
 * NotifyAllocator only passes the chosen allocator on to CRendererInputPin.
 */
#include "CamSoftRendererPin.h"

#include "CamOverlayAllocator.h"
#include "CamSoftRenderer.h"

CamSoftRendererPin::CamSoftRendererPin(HRESULT* phr, CamSoftRenderer* pRenderer, LPCWSTR pName)
    : CRendererInputPin(pRenderer, phr, pName), m_pSoftRenderer(pRenderer) {}

CamSoftRendererPin::~CamSoftRendererPin() = default;

// The base's steps, with the overlay allocator in place of a plain one.
HRESULT CamSoftRendererPin::GetAllocator(IMemAllocator** ppAllocator) {
  return GetAllocatorMadeBy(ppAllocator, [this](HRESULT* phr) -> IMemAllocator* {
    return NewComObject<CamOverlayAllocator>(phr, nullptr, nullptr, m_pSoftRenderer);
  });
}

HRESULT CamSoftRendererPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  return CRendererInputPin::NotifyAllocator(pAllocator, bReadOnly);
}
