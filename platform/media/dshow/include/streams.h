// The DirectShow base classes that filters, pins and allocators derive from.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "dshow.h"

inline constexpr HRESULT VFW_E_INVALID_DIRECTION = vfw_error(0xA0D);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = vfw_error(0xA0E);

// A recursive lock of one process.
class CCritSec {
 public:
  CCritSec() = default;
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }
  // For std::unique_lock and condition variables.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
  ~CAutoLock() { m_pLock->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* m_pLock;
};

// The object's own unknown, which an aggregating outer object calls.
struct INonDelegatingUnknown {
  virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

// Hands out pUnk as the interface asked for, with one reference for the caller.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// The NonDelegatingQueryInterface of a class that adds Interfaces to Base: the
// object as the interface riid names when it is one of them, else Base's answer.
template <class Base, class... Interfaces, class Object>
HRESULT QueryInterfaces(Object* object, REFIID riid, void** ppv) {
  HRESULT hr = S_OK;
  const bool found =
      ((riid == iid_of<Interfaces>() && (hr = GetInterface(static_cast<Interfaces*>(object), ppv), true)) || ...);
  return found ? hr : object->Base::NonDelegatingQueryInterface(riid, ppv);
}

// new T(args..., phr) that does not throw: null when out of memory (*phr
// E_OUTOFMEMORY) or when the constructor failed (the object deleted, *phr its code).
template <class T, class... Args>
T* NewComObject(HRESULT* phr, Args&&... args) {
  *phr = S_OK;
  T* object = new (std::nothrow) T(std::forward<Args>(args)..., phr);
  if (!object) {
    *phr = E_OUTOFMEMORY;
    return nullptr;
  }
  if (FAILED(*phr)) {
    delete object;
    return nullptr;
  }
  return object;
}

// Reference counting and interface lookup of every object of the layer. The count
// starts at 0; the last Release deletes the object. IUnknown calls go to the
// outer unknown when there is one, else to this object's own.
class CUnknown : public INonDelegatingUnknown {
 public:
  CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr = nullptr);
  virtual ~CUnknown();
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  LPUNKNOWN GetOwner() const { return m_pUnknown; }
  LPCTSTR Name() const { return m_pName; }

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

 protected:
  std::atomic<LONG> m_cRef{0};

 private:
  struct Inner final : IUnknown {
    explicit Inner(CUnknown* owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_owner->NonDelegatingQueryInterface(riid, ppv); }
    ULONG AddRef() override { return m_owner->NonDelegatingAddRef(); }
    ULONG Release() override { return m_owner->NonDelegatingRelease(); }
    CUnknown* m_owner;
  };
  Inner m_inner{this};
  LPUNKNOWN m_pUnknown;
  LPCTSTR m_pName;
};

// IUnknown of a class derived from CUnknown and from interfaces.
#define DECLARE_IUNKNOWN                                                                         \
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); } \
  ULONG AddRef() override { return GetOwner()->AddRef(); }                                     \
  ULONG Release() override { return GetOwner()->Release(); }

// An AM_MEDIA_TYPE that owns its format block (task memory).
class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const GUID* type);
  CMediaType(const AM_MEDIA_TYPE& mt);
  CMediaType(const CMediaType& mt);
  ~CMediaType();
  CMediaType& operator=(const AM_MEDIA_TYPE& mt);
  CMediaType& operator=(const CMediaType& mt);
  bool operator==(const CMediaType& mt) const;
  bool operator!=(const CMediaType& mt) const { return !(*this == mt); }

  BOOL IsValid() const { return !(majortype == GUID_NULL); }
  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* type) { majortype = *type; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* type) { subtype = *type; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* type) { formattype = *type; }
  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  BOOL SetFormat(const BYTE* format, ULONG length);
  BYTE* AllocFormatBuffer(ULONG length);  // zeroed; null when out of memory
  void ResetFormatBuffer();
  void SetSampleSize(ULONG size);
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }
  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  ULONG GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }
  void InitMediaType();
  // Unset (null) major, sub or format type leaves that part open.
  BOOL IsPartiallySpecified() const;
  BOOL MatchesPartial(const CMediaType* partial) const;
};

class CBaseFilter;
class CBasePin;
class CBaseAllocator;

// One sample: a buffer lent by its allocator. The last Release hands it back.
class CMediaSample : public IMediaSample {
 public:
  CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = nullptr,
               LONG length = 0);
  virtual ~CMediaSample();
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT SetPointer(BYTE* ptr, LONG cBytes);

  HRESULT GetPointer(BYTE** ppBuffer) override;
  LONG GetSize() override;
  HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL bIsSyncPoint) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(BOOL bIsPreroll) override;
  LONG GetActualDataLength() override;
  HRESULT SetActualDataLength(LONG lLen) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
  HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL bDiscontinuity) override;
  HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
  HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

 protected:
  friend class CBaseAllocator;
  enum : DWORD {
    Sample_SyncPoint = 0x01,
    Sample_Preroll = 0x02,
    Sample_Discontinuity = 0x04,
    Sample_TimeValid = 0x08,
    Sample_StopValid = 0x10,
    Sample_MediaTimeValid = 0x20,
  };
  void Reset();  // flags, times and type cleared, as when handed back

  LPCTSTR m_pName;
  DWORD m_dwFlags = 0;
  LPBYTE m_pBuffer;
  LONG m_lActual;
  LONG m_cbBuffer;
  CBaseAllocator* m_pAllocator;
  CMediaSample* m_pNext = nullptr;
  REFERENCE_TIME m_Start = 0;
  REFERENCE_TIME m_End = 0;
  LONGLONG m_MediaStart = 0;
  LONGLONG m_MediaEnd = 0;
  AM_MEDIA_TYPE* m_pMediaType = nullptr;
  std::atomic<LONG> m_cRef{0};
};

// The allocator's bookkeeping: the free list, the agreed properties, commit state.
// Everything runs under m_cs, the allocator's lock.
class CBaseAllocator : public CUnknown, public IMemAllocator {
 public:
  CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CBaseAllocator() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
  // Commit calls Alloc; Decommit makes GetBuffer fail, wakes a blocked one and
  // calls Free once every sample is back.
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                    DWORD dwFlags) override;
  HRESULT ReleaseBuffer(IMediaSample* pBuffer) override;

  // The samples on the free list, first to be handed out first.
  class CSampleList {
   public:
    CMediaSample* Head() const { return m_List; }
    static CMediaSample* Next(CMediaSample* sample) { return sample->m_pNext; }
    int GetCount() const { return m_nOnList; }
    void Add(CMediaSample* sample);
    CMediaSample* RemoveHead();
    void Remove(CMediaSample* sample);

   private:
    CMediaSample* m_List = nullptr;
    CMediaSample* m_Tail = nullptr;
    int m_nOnList = 0;
  };

 protected:
  // Frees what Alloc made; called when the last sample is back after a Decommit.
  virtual void Free() = 0;
  // VFW_E_SIZENOTSET unless count, size and alignment are all positive; S_FALSE
  // when nothing changed since the last allocation (the samples are kept).
  virtual HRESULT Alloc();

  CSampleList m_lFree;
  CCritSec m_cs;
  LONG m_lCount = 0;
  LONG m_lSize = 0;
  LONG m_lAlignment = 0;
  LONG m_lPrefix = 0;
  LONG m_lAllocated = 0;
  BOOL m_bChanged = FALSE;
  BOOL m_bCommitted = FALSE;
  BOOL m_bDecommitInProgress = FALSE;

 private:
  std::condition_variable_any m_evFree;
};

// Samples in one block of heap memory. Free keeps the memory (a Decommit frees
// nothing); ReallyFree gives it back.
class CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CMemAllocator() override;

  // Alignment a positive power of two (else VFW_E_BADALIGN); the actual size is
  // rounded so that prefix and buffer fill whole alignment units.
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

 protected:
  void Free() override;
  HRESULT Alloc() override;
  // Deletes every sample (all must be back) and frees the memory this class made.
  void ReallyFree();

  LPBYTE m_pBuffer = nullptr;

 private:
  struct FreeDeleter {
    void operator()(BYTE* p) const;
  };
  std::unique_ptr<BYTE, FreeDeleter> m_ownMemory;
};

// Filter base: state, pins by index, the graph it belongs to.
class CBaseFilter : public CUnknown, public IBaseFilter {
 public:
  CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr = nullptr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetClassID(CLSID* pClassID) override;
  // Stop deactivates the connected pins, Pause from stopped activates them,
  // Run from stopped pauses first and then runs them.
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  HRESULT SetSyncSource(IReferenceClock* pClock) override;
  HRESULT GetSyncSource(IReferenceClock** pClock) override;
  HRESULT EnumPins(IEnumPins** ppEnum) override;
  HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* pInfo) override;
  HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) override;

  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;

  // Queues an event at the graph (nothing when the filter is in no graph).
  HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);

  BOOL IsStopped() const { return m_State == State_Stopped; }
  BOOL IsActive() const { return m_State != State_Stopped; }
  FILTER_STATE State() const { return m_State; }
  IFilterGraph* GetFilterGraph() const { return m_pGraph; }

 protected:
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  IReferenceClock* m_pClock = nullptr;  // counted
  REFERENCE_TIME m_tStart = 0;
  CLSID m_clsid;
  CCritSec* m_pLock;
  std::wstring m_pName;
  IFilterGraph* m_pGraph = nullptr;     // not counted: the graph holds the filter
  std::atomic<IMediaEventSink*> m_pSink{nullptr};  // not counted, like the graph
};

// Pin base: connection, media type, direction. A pin lives as long as its filter
// and counts its references on the filter.
class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
           PIN_DIRECTION dir);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // Output side of a connection: offers its own types in order, then the
  // receiver's, until the receiver takes one; then CompleteConnect.
  HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  // S_FALSE when not connected.
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pPin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT QueryPinInfo(PIN_INFO* pInfo) override;
  HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override;
  HRESULT QueryId(LPWSTR* Id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  HRESULT Notify(IBaseFilter* pSelf, Quality q) override;
  HRESULT SetSink(IQualityControl* piqc) override;

  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  // The pin's preferred types; VFW_S_NO_MORE_ITEMS past the last one.
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
  virtual HRESULT SetMediaType(const CMediaType* pmt);
  virtual HRESULT CheckConnect(IPin* pPin);
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* pReceivePin);
  virtual HRESULT Active();
  virtual HRESULT Inactive();
  virtual HRESULT Run(REFERENCE_TIME tStart);

  BOOL IsConnected() const { return m_Connected != nullptr; }
  IPin* GetConnected() const { return m_Connected; }
  BOOL IsStopped() const { return m_pFilter->IsStopped(); }
  const CMediaType& CurrentMediaType() const { return m_mt; }
  LPCWSTR Name() const { return m_pName.c_str(); }
  CBaseFilter* Filter() const { return m_pFilter; }

 protected:
  HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
  HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* partial, IEnumMediaTypes* pEnum,
                        HRESULT& lastCompleteError);

  std::wstring m_pName;
  IPin* m_Connected = nullptr;  // counted
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  CBaseFilter* m_pFilter;
  CMediaType m_mt;
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_tStop = 0;
  double m_dRate = 1.0;
  IQualityControl* m_pQSink = nullptr;  // not counted
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The pin's allocator (a CMemAllocator made on first use), one reference for the caller.
  HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
  HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  // Checks that the pin may take a sample now: S_OK, S_FALSE while flushing,
  // VFW_E_WRONG_STATE while stopped, VFW_E_NOT_CONNECTED.
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
  HRESULT ReceiveCanBlock() override;

  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT BreakConnect() override;
  HRESULT Inactive() override;

  BOOL IsFlushing() const { return m_bFlushing; }
  BOOL IsReadOnly() const { return m_bReadOnly; }

 protected:
  HRESULT CheckStreaming();
  // GetAllocator with the allocator make gives (null and its HRESULT out set when
  // it could not): made under the pin's lock on first use and kept with the pin's
  // reference; the caller gets one more.
  HRESULT GetAllocatorMadeBy(IMemAllocator** ppAllocator, const std::function<IMemAllocator*(HRESULT*)>& make);

  IMemAllocator* m_pAllocator = nullptr;  // counted
  BYTE m_bReadOnly = FALSE;
  std::atomic<BYTE> m_bFlushing{FALSE};
};

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
  ~CBaseOutputPin() override;

  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  // Commit the allocator on pause, decommit it on stop.
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  // The input pin's allocator sized by DecideBufferSize and handed back through
  // NotifyAllocator; a CMemAllocator of the pin's own when the input offers none.
  virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
  virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
  virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
  virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                    REFERENCE_TIME* pEndTime, DWORD dwFlags);
  virtual HRESULT Deliver(IMediaSample* pSample);
  HRESULT DeliverEndOfStream();

  IMemAllocator* Allocator() const { return m_pAllocator; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // counted
  IMemInputPin* m_pInputPin = nullptr;    // counted
};

class CRendererInputPin;

// A filter with one input pin that renders every sample it receives.
class CBaseRenderer : public CBaseFilter {
 public:
  CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  // Deletes a pin still in m_pInputPin.
  ~CBaseRenderer() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;  // pin 0, made on first use when the class made none

  HRESULT Stop() override;

  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* pMediaSample) = 0;
  virtual HRESULT SetMediaType(const CMediaType* pmt);
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* pReceivePin);
  virtual HRESULT Active();
  virtual HRESULT Inactive();
  // Renders the sample at once: no clock is set, nothing waits for its time.
  virtual HRESULT Receive(IMediaSample* pMediaSample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual void OnRenderStart(IMediaSample*) {}
  virtual void OnRenderEnd(IMediaSample*) {}

  CCritSec* InterfaceLock() { return &m_InterfaceLock; }

 protected:
  friend class CRendererInputPin;
  CRendererInputPin* m_pInputPin = nullptr;
  CCritSec m_InterfaceLock;
  CCritSec m_RendererLock;
};

class CBaseVideoRenderer : public CBaseRenderer, public IQualProp, public IQualityControl {
 public:
  CBaseVideoRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CBaseVideoRenderer() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT get_FramesDroppedInRenderer(int* pcFrames) override;
  HRESULT get_FramesDrawn(int* pcFramesDrawn) override;
  HRESULT get_AvgFrameRate(int* piAvgFrameRate) override;
  HRESULT get_Jitter(int* iJitter) override;
  HRESULT get_AvgSyncOffset(int* piAvg) override;
  HRESULT get_DevSyncOffset(int* piDev) override;
  HRESULT Notify(IBaseFilter* pSelf, Quality q) override;
  HRESULT SetSink(IQualityControl* piqc) override;

  void OnRenderEnd(IMediaSample* pMediaSample) override;

 protected:
  std::atomic<int> m_cFramesDrawn{0};
  std::atomic<int> m_cFramesDropped{0};
  IQualityControl* m_pQSink = nullptr;  // not counted
};

// The renderer's input pin: its lock is the renderer's interface lock, and its
// calls go to the renderer.
class CRendererInputPin : public CBaseInputPin {
 public:
  CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name);

  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

 protected:
  CBaseRenderer* m_pRenderer;
};

// Makes an object of a CUnknown class for the class table: T(name, outer, &hr).
template <class T>
HRESULT CreateComObject(LPUNKNOWN outer, REFIID iid, void** out) {
  HRESULT hr = S_OK;
  T* object = NewComObject<T>(&hr, nullptr, outer);
  if (!object) return hr;
  object->NonDelegatingAddRef();
  hr = object->NonDelegatingQueryInterface(iid, out);
  object->NonDelegatingRelease();
  return hr;
}
