// The filter graph manager: filters by name, direct connections, state changes in
// stream order, and the event queue. No reference clock is set.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "com/classes.h"
#include "com/ptr.h"
#include "enumerators.h"
#include "kernel/clock.h"
#include "streams.h"

extern "C" {
extern int terminal_media_filter_graph_class;
int terminal_media_filter_graph_class = 1;
}

namespace {

// One filter in the graph: the graph owns a reference, and the name is unique among members, as
// AddFilter checks.
struct Member {
  CComPtr<IBaseFilter> filter;
  std::wstring name;
};

struct Event {
  LONG code;
  LONG_PTR param1;
  LONG_PTR param2;
};

// QueryPinInfo returns the filter with a reference, so Attach takes it over without adding
// another; null if the pin gives no filter.
CComPtr<IBaseFilter> filter_of(IPin* pin) {
  PIN_INFO info{};
  CComPtr<IBaseFilter> filter;
  if (SUCCEEDED(pin->QueryPinInfo(&info)) && info.pFilter) filter.Attach(info.pFilter);
  return filter;
}

// Collects every pin with one owned reference each; Next returns S_FALSE at the end, and a failed
// enumeration gives an empty list.
std::vector<CComPtr<IPin>> pins_of(IBaseFilter* filter) {
  std::vector<CComPtr<IPin>> pins;
  CComPtr<IEnumPins> e;
  if (FAILED(filter->EnumPins(&e)) || !e) return pins;
  IPin* pin = nullptr;
  while (e->Next(1, &pin, nullptr) == S_OK) {
    CComPtr<IPin> held;
    held.Attach(pin);
    pins.push_back(held);
  }
  return pins;
}

class CFilterGraph final : public CUnknown,
                           public IGraphBuilder,
                           public IMediaControl,
                           public IMediaEventEx,
                           public IMediaEventSink {
 public:
  CFilterGraph(LPCTSTR, LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(L"Filter graph", pUnk, phr) {}

  // Removing from the back avoids shifting the vector, and each removal disconnects and detaches a
  // filter before its reference is dropped.
  ~CFilterGraph() override {
    StopAll();
    while (!m_members.empty()) RemoveMember(m_members.size() - 1);
  }

  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    return QueryInterfaces<CUnknown, IGraphBuilder, IFilterGraph, IMediaControl, IMediaEventEx, IMediaEvent,
                           IMediaEventSink>(this, riid, ppv);
  }

  // IFilterGraph
  HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override {
    if (!pFilter) return E_POINTER;
    CAutoLock lock(&m_lock);
    // The same filter object cannot be added twice.
    if (Find(pFilter) >= 0) return E_INVALIDARG;
    std::wstring name = pName && *pName ? pName : L"Filter";
    // The room left is for a five-character " 0001" suffix and the terminator; if "Src" is taken,
    // "Src 0001", then "Src 0002" and so on are tried until one is free.
    if (name.size() > MAX_FILTER_NAME - 6) name.resize(MAX_FILTER_NAME - 6);
    bool renamed = false;
    if (FindName(name) >= 0) {
      renamed = true;
      const std::wstring base = name;
      for (int n = 1;; ++n) {
        wchar_t suffix[8];
        std::swprintf(suffix, 8, L" %04d", n);
        name = base + suffix;
        if (FindName(name) < 0) break;
      }
    }
    // The filter joins before it is stored, so if it refuses, the graph is unchanged.
    const HRESULT hr = pFilter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), name.c_str());
    if (FAILED(hr)) return hr;
    m_members.push_back({CComPtr<IBaseFilter>(pFilter), name});
    // VFW_S_DUPLICATE_NAME is a success code telling the caller the stored name differs from the
    // one it asked for.
    return renamed ? VFW_S_DUPLICATE_NAME : S_OK;
  }

  HRESULT RemoveFilter(IBaseFilter* pFilter) override {
    if (!pFilter) return E_POINTER;
    CAutoLock lock(&m_lock);
    const int index = Find(pFilter);
    if (index < 0) return VFW_E_NOT_FOUND;
    RemoveMember(static_cast<size_t>(index));
    return S_OK;
  }

  HRESULT EnumFilters(IEnumFilters** ppEnum) override {
    CAutoLock lock(&m_lock);
    std::vector<CComPtr<IBaseFilter>> filters;
    for (const Member& m : m_members) filters.push_back(m.filter);
    // The enumerator owns copies of the references, so adding or removing filters later does not
    // change what it returns.
    return dshow_detail::make_enumerator<dshow_detail::CEnumFilters>(ppEnum, std::move(filters), size_t{0});
  }

  HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override {
    if (!pName || !ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    CAutoLock lock(&m_lock);
    const int index = FindName(pName);
    if (index < 0) return VFW_E_NOT_FOUND;
    *ppFilter = m_members[static_cast<size_t>(index)].filter;
    (*ppFilter)->AddRef();
    return S_OK;
  }

  HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override {
    if (!ppinOut || !ppinIn) return E_POINTER;
    CAutoLock lock(&m_lock);
    // Connections change only while the graph is stopped, since pins may be streaming otherwise.
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    PIN_DIRECTION out_dir, in_dir;
    if (FAILED(ppinOut->QueryDirection(&out_dir)) || FAILED(ppinIn->QueryDirection(&in_dir)) ||
        out_dir != PINDIR_OUTPUT || in_dir != PINDIR_INPUT)
      return VFW_E_INVALID_DIRECTION;
    // The temporary references from filter_of are released at the end of this statement; Find only
    // compares pointers.
    if (Find(filter_of(ppinOut)) < 0 || Find(filter_of(ppinIn)) < 0) return VFW_E_NOT_IN_GRAPH;
    // The output pin drives the connection; a null pmt leaves the choice of type to the pins.
    return ppinOut->Connect(ppinIn, pmt);
  }

  HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }

  HRESULT Disconnect(IPin* ppin) override {
    if (!ppin) return E_POINTER;
    CAutoLock lock(&m_lock);
    // Only this pin is disconnected; its peer has to be disconnected by its own call.
    return ppin->Disconnect();
  }

  HRESULT SetDefaultSyncSource() override { return S_OK; }

  // IGraphBuilder
  HRESULT Connect(IPin*, IPin*) override { return E_NOTIMPL; }
  HRESULT Render(IPin*) override { return E_NOTIMPL; }
  HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }

  // IMediaControl
  HRESULT Run() override {
    CAutoLock lock(&m_lock);
    // From stopped, every filter is paused first; then each runs with start time zero, downstream
    // filters first, and any failure stops the whole graph.
    if (m_state == State_Running) return S_OK;
    if (m_state == State_Stopped) {
      const HRESULT hr = PauseAll();
      if (FAILED(hr)) return hr;
    }
    for (const CComPtr<IBaseFilter>& f : StreamOrder(true)) {
      const HRESULT hr = f->Run(0);
      if (FAILED(hr)) {
        StopAll();
        return hr;
      }
    }
    m_state = State_Running;
    return S_OK;
  }

  HRESULT Pause() override {
    CAutoLock lock(&m_lock);
    return PauseAll();
  }

  HRESULT Stop() override {
    CAutoLock lock(&m_lock);
    return StopAll();
  }

  HRESULT GetState(LONG, OAFilterState* pfs) override {
    if (!pfs) return E_POINTER;
    CAutoLock lock(&m_lock);
    *pfs = m_state;
    return S_OK;
  }

  // Stops at once rather than waiting for data to be ready.
  HRESULT StopWhenReady() override { return Stop(); }

  // IMediaEvent(Ex)
  HRESULT GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }

  HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override {
    if (!lEventCode || !lParam1 || !lParam2) return E_POINTER;
    std::unique_lock lock(m_eventMutex);
    // A deadline equal to the maximum time point means wait without limit; the loop also absorbs
    // spurious wakeups.
    const auto deadline = kernel::clock::deadline(static_cast<DWORD>(msTimeout));
    while (m_events.empty()) {
      if (deadline == kernel::clock::steady::time_point::max())
        m_eventReady.wait(lock);
      else if (m_eventReady.wait_until(lock, deadline) == std::cv_status::timeout && m_events.empty())
        return E_ABORT;
    }
    const Event e = m_events.front();
    m_events.pop_front();
    *lEventCode = e.code;
    *lParam1 = e.param1;
    *lParam2 = e.param2;
    return S_OK;
  }

  HRESULT WaitForCompletion(LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT CancelDefaultHandling(LONG) override { return S_OK; }
  HRESULT RestoreDefaultHandling(LONG) override { return S_OK; }
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  // The window, message and data are stored under the event mutex only; no shown code reads them.
  HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override {
    std::lock_guard lock(m_eventMutex);
    m_notifyWindow = hwnd;
    m_notifyMessage = lMsg;
    m_notifyData = lInstanceData;
    return S_OK;
  }

  HRESULT SetNotifyFlags(LONG lNoNotifyFlags) override {
    std::lock_guard lock(m_eventMutex);
    m_notifyFlags = lNoNotifyFlags;
    return S_OK;
  }

  HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags) override {
    if (!lplNoNotifyFlags) return E_POINTER;
    std::lock_guard lock(m_eventMutex);
    *lplNoNotifyFlags = m_notifyFlags;
    return S_OK;
  }

  // IMediaEventSink: filters queue events from any thread, also while a state
  // change holds the graph lock.
  HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override {
    {
      std::lock_guard lock(m_eventMutex);
      m_events.push_back({EventCode, EventParam1, EventParam2});
    }
    // Waking outside the lock lets the woken GetEvent take the mutex at once; every waiter wakes,
    // but each event is popped by only one.
    m_eventReady.notify_all();
    return S_OK;
  }

 private:
  // Matches by pointer identity; -1 means not a member.
  int Find(IBaseFilter* filter) const {
    for (size_t i = 0; i < m_members.size(); ++i)
      if (m_members[i].filter.p == filter) return static_cast<int>(i);
    return -1;
  }

  int FindName(const std::wstring& name) const {
    for (size_t i = 0; i < m_members.size(); ++i)
      if (m_members[i].name == name) return static_cast<int>(i);
    return -1;
  }

  void RemoveMember(size_t index) {
    // The local reference keeps the filter alive until this method ends, even after the vector
    // entry is erased.
    CComPtr<IBaseFilter> filter = m_members[index].filter;
    FILTER_STATE state = State_Stopped;
    filter->GetState(0, &state);
    if (state != State_Stopped) filter->Stop();
    for (const CComPtr<IPin>& pin : pins_of(filter)) {
      CComPtr<IPin> peer;
      // Both ends are disconnected, so the peer filter that stays in the graph is not left
      // pointing at this filter's pin.
      if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) peer->Disconnect();
      pin->Disconnect();
    }
    // Detaching before erasing clears the filter's graph pointer and event sink while the filter
    // is still held.
    filter->JoinFilterGraph(nullptr, nullptr);
    m_members.erase(m_members.begin() + static_cast<std::ptrdiff_t>(index));
  }

  // Filters ordered so that each comes before the filters upstream of it
  // (downstream_first), or after them.
  std::vector<CComPtr<IBaseFilter>> StreamOrder(bool downstream_first) const {
    std::vector<CComPtr<IBaseFilter>> order;
    std::vector<IBaseFilter*> visiting;
    // Depth-first post-order: a filter is appended only after all filters reached through its
    // output pins. For Source to Decoder to Renderer, the order is Renderer, Decoder, Source, and
    // reversed it is Source, Decoder, Renderer.
    auto visit = [&](auto&& self, IBaseFilter* f) -> void {
      if (Find(f) < 0) return;
      for (const auto& done : order)
        if (done.p == f) return;
      // Filters still being visited are skipped so a cycle in the connections cannot recurse
      // forever.
      if (std::find(visiting.begin(), visiting.end(), f) != visiting.end()) return;
      visiting.push_back(f);
      for (const CComPtr<IPin>& pin : pins_of(f)) {
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
        CComPtr<IPin> peer;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) self(self, filter_of(peer));
      }
      order.push_back(CComPtr<IBaseFilter>(f));
    };
    // Every member is visited, so unconnected filters also appear, each once.
    for (const Member& m : m_members) visit(visit, m.filter);
    if (!downstream_first) std::reverse(order.begin(), order.end());
    return order;
  }

  HRESULT PauseAll() {
    // From running this pauses every filter, downstream first; already paused is a no-op.
    if (m_state == State_Paused) return S_OK;
    for (const CComPtr<IBaseFilter>& f : StreamOrder(true)) {
      const HRESULT hr = f->Pause();
      if (FAILED(hr)) {
        StopAll();
        return hr;
      }
    }
    m_state = State_Paused;
    return S_OK;
  }

  // Sources first: each stops delivering before the filters below it stop.
  HRESULT StopAll() {
    HRESULT result = S_OK;
    // Every filter is asked to stop even after one fails, and the graph is marked stopped either
    // way.
    for (const CComPtr<IBaseFilter>& f : StreamOrder(false)) {
      const HRESULT hr = f->Stop();
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    m_state = State_Stopped;
    return result;
  }

  CCritSec m_lock;
  std::vector<Member> m_members;
  // Graph-level state, guarded by m_lock; filters keep their own state, which can differ after a
  // failed change.
  FILTER_STATE m_state = State_Stopped;

  // A separate mutex from m_lock, so Notify never waits for a state change in progress.
  std::mutex m_eventMutex;
  std::condition_variable m_eventReady;
  std::deque<Event> m_events;
  OAHWND m_notifyWindow = 0;
  LONG m_notifyMessage = 0;
  LONG_PTR m_notifyData = 0;
  LONG m_notifyFlags = 0;
};

// Constructed during static initialization, so CLSID_FilterGraph can be created through
// CreateComObject from then on.
const com::ComClassRegistration g_registration(CLSID_FilterGraph, &CreateComObject<CFilterGraph>);

}  // namespace
