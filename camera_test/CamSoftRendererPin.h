// The renderer's input pin "In": proposes the overlay allocator of its own.
#pragma once

#include "streams.h"

class CamSoftRenderer;

class CamSoftRendererPin : public CRendererInputPin {
 public:
  CamSoftRendererPin(HRESULT* phr, CamSoftRenderer* pRenderer, LPCWSTR pName);
  ~CamSoftRendererPin() override;

  HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
  HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;

  CamSoftRenderer* m_pSoftRenderer;
};
