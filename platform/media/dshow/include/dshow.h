// The capture-graph subset of DirectShow: types, result codes and interfaces.
#pragma once

#include "objbase.h"
#include "windef.h"

// A signed 64-bit time. UNITS per second makes one unit 100 ns.
typedef LONGLONG REFERENCE_TIME;
// The filter state that IMediaControl::GetState reports, carried as a LONG.
typedef LONG OAFilterState;
// Pointer-sized integers: OAHWND carries a window for SetNotifyWindow, and OAEVENT carries what
// GetEventHandle returns.
typedef LONG_PTR OAHWND;
typedef LONG_PTR OAEVENT;

constexpr REFERENCE_TIME UNITS = 10000000;  // REFERENCE_TIME units per second

// Codes of the graph's facility.
constexpr HRESULT vfw_error(unsigned code) { return make_hresult(true, FACILITY_ITF, code); }
// Shares the facility with vfw_error and differs only in the flag passed to make_hresult.
// VFW_S_NO_MORE_ITEMS and VFW_E_NOT_CONNECTED therefore share code 0xA01 yet remain distinct
// values.
constexpr HRESULT vfw_success(unsigned code) { return make_hresult(false, FACILITY_ITF, code); }
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = vfw_error(0x200);
inline constexpr HRESULT VFW_E_BADALIGN = vfw_error(0x20E);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = vfw_error(0x20F);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = vfw_error(0x210);
inline constexpr HRESULT VFW_E_SIZENOTSET = vfw_error(0x212);
// The layer's own.
inline constexpr HRESULT VFW_E_NOT_CONNECTED = vfw_error(0xA01);
// Codes from 0xA01 upward belong to this layer; keep new ones unique within the facility.
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = vfw_error(0xA02);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = vfw_error(0xA03);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = vfw_error(0xA04);
inline constexpr HRESULT VFW_E_NOT_STOPPED = vfw_error(0xA05);
inline constexpr HRESULT VFW_E_WRONG_STATE = vfw_error(0xA06);
inline constexpr HRESULT VFW_E_NOT_FOUND = vfw_error(0xA07);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = vfw_error(0xA08);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = vfw_error(0xA09);
inline constexpr HRESULT VFW_E_TIMEOUT = vfw_error(0xA0A);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = vfw_error(0xA0B);
inline constexpr HRESULT VFW_E_CAMERA_FAULT = vfw_error(0xA0C);
// Success codes, so a caller testing only for failure treats them as success.
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = vfw_success(0xA01);
inline constexpr HRESULT VFW_S_DUPLICATE_NAME = vfw_success(0xA02);

// Event codes queued for IMediaEventEx.
#define EC_COMPLETE 0x01
// Values handed as the event code through IMediaEventSink::Notify and read back with GetEvent.
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03

// GetBuffer flags.
#define AM_GBF_NOWAIT 0x4u

// Capacities, in WCHARs, of the achName arrays of FILTER_INFO and PIN_INFO.
#define MAX_FILTER_NAME 128
#define MAX_PIN_NAME 128

// FOURCC codes of the camera formats.
constexpr DWORD make_fourcc(char a, char b, char c, char d) {
  // The first character goes in the lowest byte. For example, 'A','B','C','D' gives 0x44434241.
  return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

// Describes the image that a video format block carries.
typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER;

// 88 bytes: two 16-byte RECTs, two DWORDs, an 8-byte REFERENCE_TIME and the 40-byte header.
// AvgTimePerFrame is in REFERENCE_TIME units, so 25 frames per second is 400000.
typedef struct tagVIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;

// 112 bytes: the same 72 bytes of fixed fields as VIDEOINFOHEADER plus six more DWORDs, followed
// by the 40-byte header.
typedef struct tagVIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  // One 4-byte slot under two names.
  union {
    DWORD dwControlFlags;
    DWORD dwReserved1;
  };
  DWORD dwReserved2;
  BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER2;

// cbFormat and pbFormat hold a format block whose layout formattype names. FreeMediaType frees
// that block and releases pUnk.
typedef struct _AMMediaType {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
} AM_MEDIA_TYPE;

// Four LONGs, 16 bytes, as the static_assert below checks.
typedef struct _AllocatorProperties {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
} ALLOCATOR_PROPERTIES;

// Compilation fails if padding or member types change these sizes.
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16);

// Enumerator values are fixed explicitly so the integers stay stable.
typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;
typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

// Forward declarations let the interfaces below name each other before they are defined.
struct IBaseFilter;
struct IFilterGraph;
struct IPin;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;
struct IMemAllocator;
struct IMediaSample;
struct IReferenceClock;

typedef struct _PinInfo {
  // The pin's filter comes back with a reference the caller must drop.
  IBaseFilter* pFilter;  // counted: the caller releases it
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

typedef struct _FilterInfo {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;  // counted when set: the caller releases it
} FILTER_INFO;

// Passed by value to IQualityControl::Notify.
typedef struct {
  int Type;
  LONG Proportion;
  REFERENCE_TIME Late;
  REFERENCE_TIME TimeStamp;
} Quality;

// Every interface is a pure virtual struct. Reordering or inserting methods changes the vtable
// that callers index.
struct IReferenceClock : IUnknown {
  virtual HRESULT GetTime(REFERENCE_TIME* pTime) = 0;
};

struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* pClassID) = 0;
};

// It derives from IPersist, so GetClassID comes before Stop in the vtable.
struct IMediaFilter : IPersist {
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(REFERENCE_TIME tStart) = 0;
  virtual HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* pClock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** pClock) = 0;
};

// Adds pin lookup and graph membership to the state control it inherits.
struct IBaseFilter : IMediaFilter {
  virtual HRESULT EnumPins(IEnumPins** ppEnum) = 0;
  virtual HRESULT FindPin(LPCWSTR Id, IPin** ppPin) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* pInfo) = 0;
  virtual HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;
  virtual HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) = 0;
};

// A connection point of a filter. Connect starts from the output side, and ReceiveConnection is
// the input side's answer.
struct IPin : IUnknown {
  virtual HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pPin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* pInfo) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* pPinDir) = 0;
  virtual HRESULT QueryId(LPWSTR* Id) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;
  virtual HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) = 0;
};

struct IEnumPins : IUnknown {
  // Next fetches up to cPins pins into ppPins and reports the count through pcFetched.
  virtual HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
  virtual HRESULT Skip(ULONG cPins) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumPins** ppEnum) = 0;
};

// Each type handed out is a task-memory block the caller frees (DeleteMediaType).
struct IEnumMediaTypes : IUnknown {
  // Fetches up to cMediaTypes types. Each one must go back through DeleteMediaType.
  virtual HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) = 0;
  virtual HRESULT Skip(ULONG cMediaTypes) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMediaTypes** ppEnum) = 0;
};

struct IEnumFilters : IUnknown {
  virtual HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) = 0;
  virtual HRESULT Skip(ULONG cFilters) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFilters** ppEnum) = 0;
};

// One buffer moving between pins. GetSize is its capacity, while GetActualDataLength is how much
// of it holds data.
struct IMediaSample : IUnknown {
  virtual HRESULT GetPointer(BYTE** ppBuffer) = 0;
  virtual LONG GetSize() = 0;
  virtual HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
  virtual HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
  virtual HRESULT IsSyncPoint() = 0;
  virtual HRESULT SetSyncPoint(BOOL bIsSyncPoint) = 0;
  virtual HRESULT IsPreroll() = 0;
  virtual HRESULT SetPreroll(BOOL bIsPreroll) = 0;
  virtual LONG GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(LONG lLen) = 0;
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) = 0;
  virtual HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(BOOL bDiscontinuity) = 0;
  virtual HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
  virtual HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
};

struct IMemAllocator : IUnknown {
  // pActual reports the properties the allocator actually settled on, which may differ from
  // pRequest.
  virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) = 0;
  virtual HRESULT Commit() = 0;
  virtual HRESULT Decommit() = 0;
  // dwFlags takes AM_GBF_NOWAIT.
  virtual HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                            DWORD dwFlags) = 0;
  virtual HRESULT ReleaseBuffer(IMediaSample* pBuffer) = 0;
};

// The input-pin side of sample delivery: the allocator agreement, then Receive for each sample.
struct IMemInputPin : IUnknown {
  virtual HRESULT GetAllocator(IMemAllocator** ppAllocator) = 0;
  virtual HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) = 0;
  virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) = 0;
  virtual HRESULT Receive(IMediaSample* pSample) = 0;
  virtual HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) = 0;
  virtual HRESULT ReceiveCanBlock() = 0;
};

// Filters join and leave the graph here, and ConnectDirect links two pins with an optional media
// type.
struct IFilterGraph : IUnknown {
  virtual HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* pFilter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** ppEnum) = 0;
  virtual HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
  virtual HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT Reconnect(IPin* ppin) = 0;
  virtual HRESULT Disconnect(IPin* ppin) = 0;
  virtual HRESULT SetDefaultSyncSource() = 0;
};

// Building by intelligent connection is not offered: those calls give E_NOTIMPL.
struct IGraphBuilder : IFilterGraph {
  virtual HRESULT Connect(IPin* ppinOut, IPin* ppinIn) = 0;
  virtual HRESULT Render(IPin* ppinOut) = 0;
  virtual HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
};

// Drives the whole graph's state.
struct IMediaControl : IUnknown {
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG msTimeout, OAFilterState* pfs) = 0;
  virtual HRESULT StopWhenReady() = 0;
};

struct IMediaEvent : IUnknown {
  virtual HRESULT GetEventHandle(OAEVENT* hEvent) = 0;
  // E_ABORT when no event came within the time-out (milliseconds, INFINITE waits).
  virtual HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) = 0;
  // Waits for a completion event and reports its code through pEvCode.
  virtual HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) = 0;
  virtual HRESULT CancelDefaultHandling(LONG lEvCode) = 0;
  virtual HRESULT RestoreDefaultHandling(LONG lEvCode) = 0;
  virtual HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;
};

struct IMediaEventEx : IMediaEvent {
  virtual HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) = 0;
  virtual HRESULT SetNotifyFlags(LONG lNoNotifyFlags) = 0;
  virtual HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags) = 0;
};

// How a filter hands an event to the graph it is in.
struct IMediaEventSink : IUnknown {
  // EventCode is one of the EC_ values above.
  virtual HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) = 0;
};

struct IFileSourceFilter : IUnknown {
  // Load names the file the source reads, and GetCurFile gives it back.
  virtual HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};

struct IQualProp : IUnknown {
  // Renderer statistics, each returned through an int out parameter.
  virtual HRESULT get_FramesDroppedInRenderer(int* pcFrames) = 0;
  virtual HRESULT get_FramesDrawn(int* pcFramesDrawn) = 0;
  virtual HRESULT get_AvgFrameRate(int* piAvgFrameRate) = 0;
  virtual HRESULT get_Jitter(int* iJitter) = 0;
  virtual HRESULT get_AvgSyncOffset(int* piAvg) = 0;
  virtual HRESULT get_DevSyncOffset(int* piDev) = 0;
};

struct IQualityControl : IUnknown {
  // Quality travels by value, and SetSink chooses where notices go.
  virtual HRESULT Notify(IBaseFilter* pSelf, Quality q) = 0;
  virtual HRESULT SetSink(IQualityControl* piqc) = 0;
};

// Associates each interface with the IID named beside it.
MEDIA_INTERFACE_ID(IReferenceClock, IID_IReferenceClock);
MEDIA_INTERFACE_ID(IPersist, IID_IPersist);
MEDIA_INTERFACE_ID(IMediaFilter, IID_IMediaFilter);
MEDIA_INTERFACE_ID(IBaseFilter, IID_IBaseFilter);
MEDIA_INTERFACE_ID(IPin, IID_IPin);
MEDIA_INTERFACE_ID(IEnumPins, IID_IEnumPins);
MEDIA_INTERFACE_ID(IEnumMediaTypes, IID_IEnumMediaTypes);
MEDIA_INTERFACE_ID(IEnumFilters, IID_IEnumFilters);
MEDIA_INTERFACE_ID(IMediaSample, IID_IMediaSample);
MEDIA_INTERFACE_ID(IMemAllocator, IID_IMemAllocator);
MEDIA_INTERFACE_ID(IMemInputPin, IID_IMemInputPin);
MEDIA_INTERFACE_ID(IFilterGraph, IID_IFilterGraph);
MEDIA_INTERFACE_ID(IGraphBuilder, IID_IGraphBuilder);
MEDIA_INTERFACE_ID(IMediaControl, IID_IMediaControl);
MEDIA_INTERFACE_ID(IMediaEvent, IID_IMediaEvent);
MEDIA_INTERFACE_ID(IMediaEventEx, IID_IMediaEventEx);
MEDIA_INTERFACE_ID(IMediaEventSink, IID_IMediaEventSink);
MEDIA_INTERFACE_ID(IFileSourceFilter, IID_IFileSourceFilter);
MEDIA_INTERFACE_ID(IQualProp, IID_IQualProp);
MEDIA_INTERFACE_ID(IQualityControl, IID_IQualityControl);

// Media types in task memory.
void FreeMediaType(AM_MEDIA_TYPE& mt);              // frees the format block, releases pUnk
// FreeMediaType takes a reference and keeps the record itself. DeleteMediaType takes a pointer and
// frees the record too.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);           // FreeMediaType, then the record itself
// CopyMediaType reports failure through its HRESULT, while CreateMediaType reports it with a null
// return.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);  // null when out of memory
