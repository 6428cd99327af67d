// An allocator whose samples are the overlay's back buffers.
#pragma once

#include "streams.h"

class CamSoftRenderer;

class CamOverlayAllocator : public CMemAllocator {
 public:
  CamOverlayAllocator(LPCTSTR pName, LPUNKNOWN pUnk, CamSoftRenderer* pRenderer, HRESULT* phr);
  ~CamOverlayAllocator() override;

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

 protected:
  HRESULT Alloc() override;
  void ReallyFree();

 private:
  // A failed commit: no sample and no overlay of it stays.
  HRESULT FailAlloc();

  CamSoftRenderer* m_pSoftRenderer;
};
