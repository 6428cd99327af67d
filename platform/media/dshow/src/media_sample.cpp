/*
 * Implements a media sample: a buffer pointer with its size and used length, plus flags for
 * timestamps, sync point, preroll and discontinuity, and an optional media type copy. Reference
 * counting is its own: when the count reaches zero, the sample clears its flags and type and
 * returns itself to its allocator instead of deleting itself. The com live-object counter tracks
 * each sample from construction to destruction.
 */
#include "com/live_objects.h"
#include "streams.h"

// The used length starts equal to the full buffer length.
CMediaSample::CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer, LONG length)
    : m_pName(pName), m_pBuffer(pBuffer), m_lActual(length), m_cbBuffer(length), m_pAllocator(pAllocator) {
  com::object_created();
  // A negative length is reported through phr, but the sample is still built.
  if (length < 0 && phr) *phr = E_INVALIDARG;
}

CMediaSample::~CMediaSample() {
  DeleteMediaType(m_pMediaType);
  com::object_destroyed();
}

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMediaSample) return GetInterface(static_cast<IMediaSample*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CMediaSample::Release() {
  // The decrement is done once and its result kept, so the count is not read again after the
  // sample may be gone.
  const LONG count = --m_cRef;
  if (count == 0) {
    Reset();
    // May end the allocator and this sample with it: nothing of this runs after.
    if (m_pAllocator) m_pAllocator->ReleaseBuffer(this);
  }
  // A count driven below zero is reported as 0.
  return static_cast<ULONG>(count < 0 ? 0 : count);
}

void CMediaSample::Reset() {
  m_dwFlags = 0;
  if (m_pMediaType) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
  }
}

HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
  if (cBytes < 0) return E_INVALIDARG;
  m_pBuffer = ptr;
  m_cbBuffer = cBytes;
  m_lActual = cBytes;
  return S_OK;
}

HRESULT CMediaSample::GetPointer(BYTE** ppBuffer) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = m_pBuffer;
  return S_OK;
}

LONG CMediaSample::GetSize() { return m_cbBuffer; }

HRESULT CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (!pTimeStart || !pTimeEnd) return E_POINTER;
  if (!(m_dwFlags & Sample_TimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
  *pTimeStart = m_Start;
  *pTimeEnd = (m_dwFlags & Sample_StopValid) ? m_End : m_Start + 1;
  return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  // Both flags are cleared first, so a null start clears any earlier time and an end without a
  // start is ignored.
  m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
  if (pTimeStart) {
    m_Start = *pTimeStart;
    m_dwFlags |= Sample_TimeValid;
    if (pTimeEnd) {
      m_End = *pTimeEnd;
      m_dwFlags |= Sample_StopValid;
    }
  }
  return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() { return (m_dwFlags & Sample_SyncPoint) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
  m_dwFlags = bIsSyncPoint ? (m_dwFlags | Sample_SyncPoint) : (m_dwFlags & ~Sample_SyncPoint);
  return S_OK;
}

HRESULT CMediaSample::IsPreroll() { return (m_dwFlags & Sample_Preroll) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetPreroll(BOOL bIsPreroll) {
  m_dwFlags = bIsPreroll ? (m_dwFlags | Sample_Preroll) : (m_dwFlags & ~Sample_Preroll);
  return S_OK;
}

LONG CMediaSample::GetActualDataLength() { return m_lActual; }

HRESULT CMediaSample::SetActualDataLength(LONG lLen) {
  // The used length may range from 0 to the buffer size set by the constructor or SetPointer.
  if (lLen < 0 || lLen > m_cbBuffer) return E_INVALIDARG;
  m_lActual = lLen;
  return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
  if (!ppMediaType) return E_POINTER;
  *ppMediaType = nullptr;
  if (!m_pMediaType) return S_FALSE;
  *ppMediaType = CreateMediaType(m_pMediaType);
  return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
  // A null type clears the stored one and succeeds.
  if (!pMediaType) return S_OK;
  m_pMediaType = CreateMediaType(pMediaType);
  return m_pMediaType ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::IsDiscontinuity() { return (m_dwFlags & Sample_Discontinuity) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
  m_dwFlags = bDiscontinuity ? (m_dwFlags | Sample_Discontinuity) : (m_dwFlags & ~Sample_Discontinuity);
  return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (!pTimeStart || !pTimeEnd) return E_POINTER;
  if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
  *pTimeStart = m_MediaStart;
  *pTimeEnd = m_MediaEnd;
  return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  // A null start clears the media time; a start without an end fails and keeps the earlier values.
  if (!pTimeStart) {
    m_dwFlags &= ~Sample_MediaTimeValid;
    return S_OK;
  }
  if (!pTimeEnd) return E_POINTER;
  m_MediaStart = *pTimeStart;
  m_MediaEnd = *pTimeEnd;
  m_dwFlags |= Sample_MediaTimeValid;
  return S_OK;
}
