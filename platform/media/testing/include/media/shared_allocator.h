// An allocator whose samples live in registered shared memory, each on its own
// pages, so that the capture source lends them to a camera as they are.
#pragma once

#include <memory>

#include "media/shared_memory.h"
#include "streams.h"

namespace media_testing {

class CSharedMemAllocator : public CMemAllocator {
 public:
  CSharedMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CSharedMemAllocator() override;

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

 protected:
  HRESULT Alloc() override;
  void ReallyFreeShared();

 private:
  std::unique_ptr<media::SharedRegion> m_region;
};

}  // namespace media_testing
