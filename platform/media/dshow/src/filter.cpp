/*
 * Implements the base filter's state machine, clock holding, pin lookup and graph membership on
 * top of the pins that a derived filter exposes through GetPinCount and GetPin. Stop, Pause and
 * Run take the filter lock and walk only the connected pins, calling Inactive, Active or Run on
 * them, so a pin's allocator is committed before it runs and decommitted when stopped. Run goes
 * through Pause when starting from stopped. JoinFilterGraph keeps the graph and its event sink
 * without references, and NotifyEvent forwards to that sink.
 */
#include <cwchar>

#include "enumerators.h"
#include "streams.h"

namespace {

// Copies at most capacity - 1 characters and always terminates; with capacity 4, "abcdef" becomes
// "abc" plus the terminator.
void copy_name(WCHAR* target, size_t capacity, const std::wstring& name) {
  const size_t n = name.size() < capacity - 1 ? name.size() : capacity - 1;
  name.copy(target, n);
  target[n] = L'\0';
}

}  // namespace

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr)
    : CUnknown(pName, pUnk, phr), m_clsid(clsid), m_pLock(pLock) {}

// The clock is the only member the filter holds a counted reference to; the graph and event sink
// are held without one.
CBaseFilter::~CBaseFilter() {
  if (m_pClock) m_pClock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::GetClassID(CLSID* pClassID) {
  if (!pClassID) return E_POINTER;
  *pClassID = m_clsid;
  return S_OK;
}

// Pins are deactivated only when leaving a running or paused state, but the state becomes stopped
// even when a pin fails; the first failure is the one returned.
HRESULT CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT result = S_OK;
  if (m_State != State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (!pin || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Inactive();
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
  }
  m_State = State_Stopped;
  return result;
}

// From running, this only changes the state and makes no pin calls; pins are activated only when
// coming from stopped.
HRESULT CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  if (m_State == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (!pin || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Active();
      // Pins before i were activated in this call, so they are deactivated again and the filter
      // stays stopped.
      if (FAILED(hr)) {
        for (int j = 0; j < i; ++j) {
          CBasePin* done = GetPin(j);
          if (done && done->IsConnected()) done->Inactive();
        }
        return hr;
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

// The start time is stored even when already running, in which case no pin is called again.
HRESULT CBaseFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(m_pLock);
  m_tStart = tStart;
  if (m_State == State_Stopped) {
    // If Pause fails the state stays stopped; if a pin's Run fails later, the filter is left
    // paused.
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (!pin || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Run(tStart);
      if (FAILED(hr)) return hr;
    }
  }
  m_State = State_Running;
  return S_OK;
}

// The timeout is ignored because a state change here completes before the call returns.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* State) {
  if (!State) return E_POINTER;
  *State = m_State;
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock lock(m_pLock);
  // Taking the new reference before dropping the old one keeps the clock alive when the same clock
  // is set twice.
  if (pClock) pClock->AddRef();
  if (m_pClock) m_pClock->Release();
  m_pClock = pClock;
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
  if (!pClock) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pClock = m_pClock;
  if (m_pClock) m_pClock->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** ppEnum) {
  return dshow_detail::make_enumerator<dshow_detail::CEnumPins>(ppEnum, this, 0);
}

HRESULT CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (!Id || !ppPin) return E_POINTER;
  *ppPin = nullptr;
  CAutoLock lock(m_pLock);
  for (int i = 0; i < GetPinCount(); ++i) {
    CBasePin* pin = GetPin(i);
    // Comparison is exact and case-sensitive; the first pin with that name wins, and the caller
    // must release it.
    if (pin && std::wcscmp(pin->Name(), Id) == 0) {
      *ppPin = pin;
      pin->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  copy_name(pInfo->achName, MAX_FILTER_NAME, m_pName);
  // The graph reference handed out is the caller's to release, although the filter itself keeps
  // none.
  pInfo->pGraph = m_pGraph;
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  CAutoLock lock(m_pLock);
  m_pGraph = pGraph;
  // A null graph means leaving the graph, which also clears the event sink so NotifyEvent stops
  // forwarding.
  m_pSink = nullptr;
  if (pGraph) {
    IMediaEventSink* sink = nullptr;
    // Kept without a reference: the graph outlives its membership.
    if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
      m_pSink = sink;
      sink->Release();
    }
  }
  // A null name is stored as empty, so QueryFilterInfo then reports an empty string.
  m_pName = pName ? pName : L"";
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  IMediaEventSink* sink = m_pSink;
  // E_NOTIMPL tells the caller no graph is listening, for example before JoinFilterGraph or after
  // leaving.
  if (!sink) return E_NOTIMPL;
  return sink->Notify(EventCode, EventParam1, EventParam2);
}
