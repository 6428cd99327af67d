/*
 * Implements the base pin's side of the connection handshake, plus the queries a graph makes of a
 * pin. On the output side, Connect checks the peer and the filter state under the filter's lock.
 * It then tries a fully specified type directly, or else walks its own types and then the
 * receiver's through TryMediaTypes. Each candidate goes through AttemptConnection, which sets the
 * type, calls the peer's ReceiveConnection, then CompleteConnect, and undoes all of it on failure.
 * ReceiveConnection is the input side of the same handshake. While connected, m_Connected holds a
 * reference to the peer and m_mt holds the agreed type.
 */
#include <cwchar>

#include "com/ptr.h"
#include "enumerators.h"
#include "streams.h"

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr, phr), m_pName(pName ? pName : L""), m_dir(dir), m_pLock(pLock),
      m_pFilter(pFilter) {}

CBasePin::~CBasePin() {
  // Drops the peer reference taken by AttemptConnection or ReceiveConnection when the pin is
  // destroyed while still connected.
  if (m_Connected) m_Connected->Release();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin's references are its filter's.
ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

HRESULT CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  if (!pReceivePin) return E_POINTER;
  CAutoLock lock(m_pLock);
  // These two refusals come before anything is set up, so they return without calling
  // BreakConnect.
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(pReceivePin);
  // BreakConnect runs on a CheckConnect failure so that a subclass can undo whatever CheckConnect
  // partly prepared.
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  const CMediaType wanted = pmt ? CMediaType(*pmt) : CMediaType();
  // A type that is not partially specified is tried on its own, with no enumeration. A partial
  // type, or none, instead filters the enumerated candidates.
  if (pmt && !wanted.IsPartiallySpecified()) {
    hr = AttemptConnection(pReceivePin, &wanted);
    if (FAILED(hr)) BreakConnect();
    return hr;
  }
  // Keeps the last failure other than a type refusal. A CompleteConnect error is then reported
  // instead of the generic VFW_E_NO_ACCEPTABLE_TYPES.
  HRESULT completeError = S_OK;
  // Our own types first, then the receiver's.
  CComPtr<IEnumMediaTypes> own;
  if (SUCCEEDED(EnumMediaTypes(&own)) &&
      TryMediaTypes(pReceivePin, pmt ? &wanted : nullptr, own, completeError) == S_OK)
    return S_OK;
  CComPtr<IEnumMediaTypes> theirs;
  if (SUCCEEDED(pReceivePin->EnumMediaTypes(&theirs)) && theirs &&
      TryMediaTypes(pReceivePin, pmt ? &wanted : nullptr, theirs, completeError) == S_OK)
    return S_OK;
  BreakConnect();
  // If every candidate was only refused, completeError is still S_OK and the caller gets
  // VFW_E_NO_ACCEPTABLE_TYPES.
  return FAILED(completeError) ? completeError : VFW_E_NO_ACCEPTABLE_TYPES;
}

// Pulls one type at a time and returns S_OK on the first connection made. It returns S_FALSE once
// the enumerator runs out or fails. Candidates not matching the partial type are skipped without
// an attempt.
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* partial, IEnumMediaTypes* pEnum,
                                HRESULT& lastCompleteError) {
  for (;;) {
    AM_MEDIA_TYPE* next = nullptr;
    ULONG fetched = 0;
    if (pEnum->Next(1, &next, &fetched) != S_OK || fetched != 1 || !next) return S_FALSE;
    const CMediaType candidate(*next);
    // The candidate holds its own copy, so the enumerator's allocation can be freed before the
    // attempt.
    DeleteMediaType(next);
    if (partial && !candidate.MatchesPartial(partial)) continue;
    const HRESULT hr = AttemptConnection(pReceivePin, &candidate);
    if (hr == S_OK) return S_OK;
    // Refusals are expected and not recorded. Any other failure overwrites the earlier one, so the
    // last is kept.
    if (hr != VFW_E_TYPE_NOT_ACCEPTED && FAILED(hr)) lastCompleteError = hr;
  }
}

// VFW_E_TYPE_NOT_ACCEPTED when either side refuses the type; the failure of
// CompleteConnect otherwise.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
  if (CheckMediaType(pmt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  // The peer is recorded and referenced before SetMediaType. Every failure path below releases it
  // again and resets m_mt.
  m_Connected = pReceivePin;
  m_Connected->AddRef();
  HRESULT hr = SetMediaType(pmt);
  if (SUCCEEDED(hr)) {
    hr = pReceivePin->ReceiveConnection(this, pmt);
    if (FAILED(hr)) {
      // Any failure of the peer's ReceiveConnection counts as a refusal, so TryMediaTypes moves on
      // to the next candidate.
      hr = VFW_E_TYPE_NOT_ACCEPTED;
    } else {
      hr = CompleteConnect(pReceivePin);
      if (SUCCEEDED(hr)) return S_OK;
      // The peer had already accepted the connection, so it is disconnected too; neither side is
      // left half-connected.
      pReceivePin->Disconnect();
    }
  }
  m_Connected->Release();
  m_Connected = nullptr;
  m_mt.InitMediaType();
  return hr;
}

// The input half of the handshake. It makes the same checks as Connect, but the one offered type
// is either accepted or refused.
HRESULT CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (!pConnector || !pmt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(pConnector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  const CMediaType mt(*pmt);
  hr = CheckMediaType(&mt);
  if (hr != S_OK) {
    BreakConnect();
    // CheckMediaType's S_FALSE becomes VFW_E_TYPE_NOT_ACCEPTED, which the connecting pin treats as
    // a refusal.
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
  m_Connected = pConnector;
  m_Connected->AddRef();
  hr = SetMediaType(&mt);
  if (SUCCEEDED(hr)) hr = CompleteConnect(pConnector);
  if (FAILED(hr)) {
    m_Connected->Release();
    m_Connected = nullptr;
    m_mt.InitMediaType();
    BreakConnect();
  }
  return hr;
}

HRESULT CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  // Disconnecting an unconnected pin changes nothing and reports S_FALSE.
  if (!m_Connected) return S_FALSE;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  // If BreakConnect fails, the pin stays connected with its type.
  const HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = nullptr;
  m_mt.InitMediaType();
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pPin) {
  if (!pPin) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pPin = m_Connected;
  // The out parameter was written first, so an unconnected pin hands back null.
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  m_Connected->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!m_Connected) {
    *pmt = {};
    // The caller's structure has been zeroed, so it holds no leftover pointers when
    // VFW_E_NOT_CONNECTED is returned.
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(pmt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  // The filter is handed out with a reference that the caller releases.
  pInfo->pFilter = m_pFilter;
  m_pFilter->AddRef();
  // Cuts the name to MAX_PIN_NAME - 1 characters so that the terminator fits. For example, with
  // MAX_PIN_NAME at 128, a 200-character name copies 127.
  const size_t n = m_pName.size() < MAX_PIN_NAME - 1 ? m_pName.size() : MAX_PIN_NAME - 1;
  m_pName.copy(pInfo->achName, n);
  pInfo->achName[n] = L'\0';
  pInfo->dir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
  if (!pPinDir) return E_POINTER;
  *pPinDir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* Id) {
  if (!Id) return E_POINTER;
  // Includes the terminator: the name "In" takes 3 WCHARs, or 6 bytes. The caller frees the string
  // with CoTaskMemFree.
  const size_t bytes = (m_pName.size() + 1) * sizeof(WCHAR);
  *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*Id) return E_OUTOFMEMORY;
  std::wmemcpy(*Id, m_pName.c_str(), m_pName.size() + 1);
  return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  const CMediaType mt(*pmt);
  // Every result other than S_OK, failures included, is reported as S_FALSE.
  return CheckMediaType(&mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  return dshow_detail::make_enumerator<dshow_detail::CEnumMediaTypes>(ppEnum, this, 0);
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
HRESULT CBasePin::EndOfStream() { return S_OK; }
HRESULT CBasePin::BeginFlush() { return S_OK; }
HRESULT CBasePin::EndFlush() { return S_OK; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_tStart = tStart;
  m_tStop = tStop;
  m_dRate = dRate;
  return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT CBasePin::SetSink(IQualityControl* piqc) {
  m_pQSink = piqc;
  return S_OK;
}

HRESULT CBasePin::GetMediaType(int, CMediaType*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
  m_mt = *pmt;
  return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pPin) {
  PIN_DIRECTION dir;
  if (FAILED(pPin->QueryDirection(&dir))) return E_FAIL;
  // Two pins of the same direction can't connect. A failed QueryDirection becomes E_FAIL.
  return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }
HRESULT CBasePin::Active() { return S_OK; }
HRESULT CBasePin::Inactive() { return S_OK; }
HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }
