/*
 * Samples live in one shared region, each starting on a page boundary, so the stride is size plus
 * prefix rounded up to whole pages. Alloc rebuilds the region whenever the base allocator asks for
 * new buffers, and ReallyFreeShared drops the samples before the region they point into.
 */
#include <new>

#include "media/shared_allocator.h"

namespace media_testing {

CSharedMemAllocator::CSharedMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CMemAllocator(pName, pUnk, phr) {}

CSharedMemAllocator::~CSharedMemAllocator() {
  // Decommit stops handing out samples before the samples and the region are freed.
  Decommit();
  ReallyFreeShared();
}

HRESULT CSharedMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  // Sizes as asked: each sample gets whole pages anyway.
  return CBaseAllocator::SetProperties(pRequest, pActual);
}

HRESULT CSharedMemAllocator::Alloc() {
  CAutoLock lock(&m_cs);
  HRESULT hr = CBaseAllocator::Alloc();
  if (FAILED(hr)) return hr;
  // S_FALSE means nothing changed since the last commit, so the existing buffers are kept.
  if (hr == S_FALSE) return S_OK;
  ReallyFreeShared();
  const size_t page = media::page_size();
  // With 4096-byte pages, a size of 5000 and no prefix, this gives (5000 + 4095) / 4096 * 4096 =
  // 8192.
  const size_t stride = (static_cast<size_t>(m_lSize) + static_cast<size_t>(m_lPrefix) + page - 1) / page * page;
  m_region = std::make_unique<media::SharedRegion>(stride * static_cast<size_t>(m_lCount), "samples");
  if (!m_region->valid()) {
    m_region.reset();
    return E_OUTOFMEMORY;
  }
  for (LONG i = 0; i < m_lCount; ++i) {
    hr = S_OK;
    auto* sample = new (std::nothrow)
        CMediaSample(L"", this, &hr, m_region->data() + static_cast<size_t>(i) * stride, m_lSize);
    if (!sample) {
      // Frees the samples already added together with the region.
      ReallyFreeShared();
      return E_OUTOFMEMORY;
    }
    m_lFree.Add(sample);
    ++m_lAllocated;
  }
  m_pBuffer = m_region->data();
  m_bChanged = FALSE;
  return S_OK;
}

void CSharedMemAllocator::ReallyFreeShared() {
  CAutoLock lock(&m_cs);
  ReallyFree();
  m_pBuffer = nullptr;
  // The region goes only after the samples are freed, because every sample points into it.
  m_region.reset();
}

}  // namespace media_testing
