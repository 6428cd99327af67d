/*
 * Hands out fixed-size sample buffers to a streaming pipeline and takes them back. CBaseAllocator
 * keeps the free list and the commit state under m_cs. SetProperties records the sizes, Commit
 * builds the samples through the virtual Alloc, GetBuffer pops a sample and waits on m_evFree when
 * none is free, and ReleaseBuffer puts it back. Decommit holds Free back until the last
 * outstanding sample returns. CMemAllocator carves every sample out of one aligned heap block and
 * rebuilds it only when the properties have changed.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "streams.h"

// Appends at the tail, so samples go out in the order they came back; m_pNext is cleared so the
// new tail ends the list.
void CBaseAllocator::CSampleList::Add(CMediaSample* sample) {
  sample->m_pNext = nullptr;
  if (m_Tail)
    m_Tail->m_pNext = sample;
  else
    m_List = sample;
  m_Tail = sample;
  ++m_nOnList;
}

CMediaSample* CBaseAllocator::CSampleList::RemoveHead() {
  CMediaSample* sample = m_List;
  if (!sample) return nullptr;
  m_List = sample->m_pNext;
  // Once the list is empty the tail must go too, or the next Add would link onto a sample no
  // longer on the list.
  if (!m_List) m_Tail = nullptr;
  sample->m_pNext = nullptr;
  --m_nOnList;
  return sample;
}

// Unlinks one sample wherever it sits; a sample not on the list leaves the list and the count
// unchanged.
void CBaseAllocator::CSampleList::Remove(CMediaSample* sample) {
  CMediaSample* previous = nullptr;
  for (CMediaSample* s = m_List; s; previous = s, s = s->m_pNext) {
    if (s != sample) continue;
    (previous ? previous->m_pNext : m_List) = s->m_pNext;
    // Removing the last node makes its predecessor the new tail, or null when it was the only
    // node.
    if (m_Tail == s) m_Tail = previous;
    s->m_pNext = nullptr;
    --m_nOnList;
    return;
  }
}

CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(pName, pUnk, phr) {}

CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (!pRequest || !pActual) return E_POINTER;
  CAutoLock lock(&m_cs);
  *pActual = {};
  // pActual is zeroed first, so every refusal here leaves the caller an all-zero answer.
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  // Sizes may change only when every allocated sample is back on the free list, with none held by
  // a caller.
  if (m_lAllocated != m_lFree.GetCount()) return VFW_E_BUFFERS_OUTSTANDING;
  *pActual = *pRequest;
  m_lCount = pRequest->cBuffers;
  m_lSize = pRequest->cbBuffer;
  m_lAlignment = pRequest->cbAlign;
  m_lPrefix = pRequest->cbPrefix;
  // Makes the next Alloc rebuild the samples instead of keeping them.
  m_bChanged = TRUE;
  return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
  if (!pProps) return E_POINTER;
  CAutoLock lock(&m_cs);
  pProps->cBuffers = m_lCount;
  pProps->cbBuffer = m_lSize;
  pProps->cbAlign = m_lAlignment;
  pProps->cbPrefix = m_lPrefix;
  return S_OK;
}

HRESULT CBaseAllocator::Commit() {
  CAutoLock lock(&m_cs);
  if (m_bCommitted) return S_OK;
  // Set before Alloc and undone on failure, so a failed Commit leaves the allocator uncommitted;
  // clearing the pending flag lets a Commit cancel the held-back Free of an earlier Decommit.
  m_bCommitted = TRUE;
  m_bDecommitInProgress = FALSE;
  const HRESULT hr = Alloc();
  if (FAILED(hr)) {
    m_bCommitted = FALSE;
    return hr;
  }
  return S_OK;
}

HRESULT CBaseAllocator::Decommit() {
  {
    CAutoLock lock(&m_cs);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = FALSE;
    // With samples still out, Free waits for the ReleaseBuffer that brings the last one back.
    if (m_lFree.GetCount() < m_lAllocated)
      m_bDecommitInProgress = TRUE;
    else
      Free();
  }
  // Called outside the lock; wakes every GetBuffer blocked on an empty list so it sees
  // m_bCommitted false and returns VFW_E_NOT_COMMITTED.
  m_evFree.notify_all();
  return S_OK;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                  DWORD dwFlags) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = nullptr;
  CMediaSample* sample = nullptr;
  {
    std::unique_lock<CCritSec> lock(m_cs);
    // Loops because a wakeup can come from a returned sample, a Decommit or nothing at all; each
    // pass checks the commit state again before taking a sample.
    for (;;) {
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      sample = m_lFree.RemoveHead();
      if (sample) break;
      if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      m_evFree.wait(lock);
    }
    // The sample starts with one reference for the caller; its last Release hands it back here.
    sample->m_cRef = 1;
  }
  // An outstanding sample keeps its allocator.
  AddRef();
  sample->SetTime(pStartTime, pEndTime);
  *ppBuffer = sample;
  return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
  if (!pBuffer) return E_POINTER;
  {
    CAutoLock lock(&m_cs);
    m_lFree.Add(static_cast<CMediaSample*>(pBuffer));
    // The returning sample was the last one out after a Decommit, so the held-back Free runs now.
    if (m_bDecommitInProgress && m_lFree.GetCount() == m_lAllocated) {
      m_bDecommitInProgress = FALSE;
      Free();
    }
  }
  m_evFree.notify_all();
  // Drops the allocator reference taken in GetBuffer; it comes last, after the lock is released,
  // because it may delete this object.
  Release();
  return S_OK;
}

HRESULT CBaseAllocator::Alloc() {
  if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) return VFW_E_SIZENOTSET;
  // With the same properties and samples already built, S_FALSE tells the override to keep them.
  if (!m_bChanged && m_lAllocated > 0) return S_FALSE;
  return S_OK;
}

void CMemAllocator::FreeDeleter::operator()(BYTE* p) const { std::free(p); }

CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CBaseAllocator(pName, pUnk, phr) {}

CMemAllocator::~CMemAllocator() {
  // Decommit comes before ReallyFree, which deletes the samples and gives back the block.
  Decommit();
  ReallyFree();
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (!pRequest || !pActual) return E_POINTER;
  const LONG align = pRequest->cbAlign;
  // Power-of-two test: a positive value with a single bit set gives zero when ANDed with itself
  // minus one, e.g. 16 & 15 == 0 but 24 & 23 == 16.
  if (align <= 0 || (align & (align - 1)) != 0) {
    *pActual = {};
    return VFW_E_BADALIGN;
  }
  if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) {
    *pActual = {};
    return E_INVALIDARG;
  }
  ALLOCATOR_PROPERTIES adjusted = *pRequest;
  // Widened to long long so buffer plus prefix cannot overflow. Example: cbBuffer 100, cbPrefix 8,
  // align 16 gives whole 108 and rounded 112, so cbBuffer becomes 104.
  const long long whole = static_cast<long long>(adjusted.cbBuffer) + adjusted.cbPrefix;
  const long long rounded = (whole + align - 1) / align * align;
  if (rounded - adjusted.cbPrefix > 0x7FFFFFFF) {
    *pActual = {};
    return E_OUTOFMEMORY;
  }
  adjusted.cbBuffer = static_cast<LONG>(rounded - adjusted.cbPrefix);
  return CBaseAllocator::SetProperties(&adjusted, pActual);
}

// Keeps the samples and the block across a Decommit; a later Commit with unchanged properties
// reuses them through Alloc's S_FALSE.
void CMemAllocator::Free() {}

HRESULT CMemAllocator::Alloc() {
  CAutoLock lock(&m_cs);
  HRESULT hr = CBaseAllocator::Alloc();
  if (FAILED(hr)) return hr;
  // Properties unchanged: the current samples stay, and Commit sees plain success.
  if (hr == S_FALSE) return S_OK;
  if (m_lAllocated > 0 || m_pBuffer) ReallyFree();
  const size_t unit = static_cast<size_t>(m_lSize) + static_cast<size_t>(m_lPrefix);
  const size_t align = static_cast<size_t>(m_lAlignment);
  // Each slot is prefix plus size rounded up to the alignment, so every slot starts aligned: size
  // 104, prefix 8 and align 16 give stride 112.
  const size_t stride = (unit + align - 1) / align * align;
  const size_t total = stride * static_cast<size_t>(m_lCount);
  constexpr size_t kLimit = size_t{1} << 32;
  // Rejects an empty block, a multiplication that wrapped (dividing back does not give stride) and
  // anything over 4 GiB.
  if (total == 0 || total / static_cast<size_t>(m_lCount) != stride || total > kLimit) return E_OUTOFMEMORY;
  const size_t block_align = align < alignof(std::max_align_t) ? alignof(std::max_align_t) : align;
  // aligned_alloc needs a size that is a whole multiple of the alignment, hence the round-up; the
  // alignment is raised to at least that of max_align_t.
  void* memory = std::aligned_alloc(block_align, (total + block_align - 1) / block_align * block_align);
  if (!memory) return E_OUTOFMEMORY;
  m_ownMemory.reset(static_cast<BYTE*>(memory));
  m_pBuffer = m_ownMemory.get();
  for (LONG i = 0; i < m_lCount; ++i) {
    // The prefix bytes come before each buffer inside its slot: with stride 112 and prefix 8, the
    // buffers start at offsets 8, 120 and 232.
    BYTE* buffer = m_pBuffer + static_cast<size_t>(i) * stride + static_cast<size_t>(m_lPrefix);
    hr = S_OK;
    auto* sample = new (std::nothrow) CMediaSample(L"", this, &hr, buffer, m_lSize);
    if (!sample) {
      ReallyFree();
      return E_OUTOFMEMORY;
    }
    m_lFree.Add(sample);
    ++m_lAllocated;
  }
  // Cleared only after every sample is built, so a failed build is redone on the next Commit.
  m_bChanged = FALSE;
  return S_OK;
}

void CMemAllocator::ReallyFree() {
  CAutoLock lock(&m_cs);
  while (CMediaSample* sample = m_lFree.RemoveHead()) {
    delete sample;
    --m_lAllocated;
  }
  m_lAllocated = 0;
  // m_pBuffer is cleared only when it points at this class's own block.
  if (m_pBuffer == m_ownMemory.get()) m_pBuffer = nullptr;
  m_ownMemory.reset();
}
