/*
 * Provides helpers that free, copy and allocate media types whose format blocks live in COM task
 * memory, and the CMediaType wrapper built on them. A copy duplicates the format block and adds a
 * reference to pUnk, so every copy must later go through FreeMediaType or DeleteMediaType.
 * CMediaType keeps the same rule through its constructors, assignment and destructor, falling back
 * to the default type when a copy fails.
 */
#include <cstring>

#include "streams.h"

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  // Frees the format block and releases pUnk, but leaves the type GUIDs and sample fields as they
  // were.
  if (mt.cbFormat != 0 || mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  mt.cbFormat = 0;
  mt.pbFormat = nullptr;
  if (mt.pUnk) {
    mt.pUnk->Release();
    mt.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
  if (!pmtTarget || !pmtSource) return E_POINTER;
  *pmtTarget = *pmtSource;
  if (pmtSource->cbFormat && pmtSource->pbFormat) {
    pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
    if (!pmtTarget->pbFormat) {
      pmtTarget->cbFormat = 0;
      // On failure the target holds no format and no pUnk, so freeing it releases nothing owned by
      // the source.
      pmtTarget->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
  } else {
    // A zero size or a null block is normalized to both being empty.
    pmtTarget->cbFormat = 0;
    pmtTarget->pbFormat = nullptr;
  }
  if (pmtTarget->pUnk) pmtTarget->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
  auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!pmt) return nullptr;
  if (!pSrc) {
    // A null source gives a zeroed type with no format or pUnk.
    std::memset(pmt, 0, sizeof *pmt);
    return pmt;
  }
  if (FAILED(CopyMediaType(pmt, pSrc))) {
    CoTaskMemFree(pmt);
    return nullptr;
  }
  return pmt;
}

CMediaType::CMediaType() : AM_MEDIA_TYPE{} { InitMediaType(); }

CMediaType::CMediaType(const GUID* type) : CMediaType() {
  if (type) majortype = *type;
}

// A failed copy leaves the default type instead of a partly copied one.
CMediaType::CMediaType(const AM_MEDIA_TYPE& mt) : AM_MEDIA_TYPE{} {
  if (FAILED(CopyMediaType(this, &mt))) InitMediaType();
}

CMediaType::CMediaType(const CMediaType& mt) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(mt)) {}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt) {
  // Self-assignment returns early because the free below would destroy the source.
  if (&mt == this) return *this;
  FreeMediaType(*this);
  if (FAILED(CopyMediaType(this, &mt))) InitMediaType();
  return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& mt) { return *this = static_cast<const AM_MEDIA_TYPE&>(mt); }

bool CMediaType::operator==(const CMediaType& mt) const {
  if (!(majortype == mt.majortype) || !(subtype == mt.subtype) || !(formattype == mt.formattype)) return false;
  if (cbFormat != mt.cbFormat) return false;
  // Equality covers the three GUIDs and the format bytes only; sample size, compression and pUnk
  // are not compared.
  return cbFormat == 0 || std::memcmp(pbFormat, mt.pbFormat, cbFormat) == 0;
}

BOOL CMediaType::SetFormat(const BYTE* format, ULONG length) {
  if (length && !format) return FALSE;
  // The new block is zeroed first; a length of zero leaves no format block and still succeeds.
  BYTE* block = AllocFormatBuffer(length);
  if (length && !block) return FALSE;
  if (length) std::memcpy(block, format, length);
  return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  // A block of the same size is reused and cleared instead of reallocated.
  if (cbFormat == length && pbFormat) {
    std::memset(pbFormat, 0, length);
    return pbFormat;
  }
  ResetFormatBuffer();
  if (length == 0) return nullptr;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!block) return nullptr;
  std::memset(block, 0, length);
  pbFormat = block;
  cbFormat = length;
  return block;
}

void CMediaType::ResetFormatBuffer() {
  if (pbFormat) CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

void CMediaType::SetSampleSize(ULONG size) {
  // A size of zero means variable-size samples.
  if (size == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
  }
}

void CMediaType::InitMediaType() {
  FreeMediaType(*this);
  majortype = GUID_NULL;
  subtype = GUID_NULL;
  formattype = GUID_NULL;
  // Default: fixed one-byte samples, no temporal compression, and no format or pUnk.
  bFixedSizeSamples = TRUE;
  bTemporalCompression = FALSE;
  lSampleSize = 1;
}

BOOL CMediaType::IsPartiallySpecified() const {
  return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

BOOL CMediaType::MatchesPartial(const CMediaType* partial) const {
  // In the partial type GUID_NULL acts as a wildcard, and format bytes are compared only when the
  // partial type names a format type.
  if (!(partial->majortype == GUID_NULL) && !(majortype == partial->majortype)) return FALSE;
  if (!(partial->subtype == GUID_NULL) && !(subtype == partial->subtype)) return FALSE;
  if (!(partial->formattype == GUID_NULL)) {
    if (!(formattype == partial->formattype) || cbFormat != partial->cbFormat) return FALSE;
    if (cbFormat && std::memcmp(pbFormat, partial->pbFormat, cbFormat) != 0) return FALSE;
  }
  return TRUE;
}
