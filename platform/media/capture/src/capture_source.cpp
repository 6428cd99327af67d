/*
 * Implements a capture source filter, registered under CLSID_VideoCaptureSource, whose Load turns
 * a file name into a device path and probes it as either a Unix-socket camera or a V4L2 character
 * device. Load derives the size and subtype to ask for from the caller's media type, and on
 * success records the path, the requested type, the negotiated CameraFormat and a YV12
 * VIDEOINFOHEADER2 media type built from that format. Load and GetCurFile take m_lock, which the
 * base filter and the single output pin also share. The filter owns its pin, and the destructor
 * deactivates the pin before releasing it.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "capture_filter.h"
#include "com/classes.h"
#include "kernel/paths.h"
#include "media/camera_protocol.h"
#include "winbase.h"
#include "winerror.h"

extern "C" {
// A global with C linkage, declared extern before it is defined so that the definition itself gets
// external C linkage, and set to 1.
extern int terminal_media_capture_source_class;
int terminal_media_capture_source_class = 1;
}

namespace media {
namespace {

// A namespace-scope object, so the CLSID is tied to the factory for CCaptureSource during static
// initialisation.
const com::ComClassRegistration g_registration(CLSID_VideoCaptureSource, &CreateComObject<CCaptureSource>);

// Size and subtype asked for: the type's VIDEOINFO or VIDEOINFO2 header, YV12
// unless it names NV12; 640 x 480 when it gives no size.
CameraRequest request_of(const AM_MEDIA_TYPE* pmt) {
  // Defaults to 640 x 480 YV12; any field the media type leaves out or gives out of range keeps
  // its default.
  CameraRequest request{640, 480, camproto::kFourccYV12};
  if (!pmt) return request;
  if (pmt->subtype == MEDIASUBTYPE_NV12) request.fourcc = camproto::kFourccNV12;
  BITMAPINFOHEADER header{};
  bool have = false;
  // The cbFormat check keeps the copied header inside pbFormat. memcpy reads it without assuming
  // that pbFormat is aligned for the struct.
  if (pmt->formattype == FORMAT_VideoInfo && pmt->cbFormat >= sizeof(VIDEOINFOHEADER) && pmt->pbFormat) {
    std::memcpy(&header, pmt->pbFormat + offsetof(VIDEOINFOHEADER, bmiHeader), sizeof header);
    have = true;
  } else if (pmt->formattype == FORMAT_VideoInfo2 && pmt->cbFormat >= sizeof(VIDEOINFOHEADER2) && pmt->pbFormat) {
    std::memcpy(&header, pmt->pbFormat + offsetof(VIDEOINFOHEADER2, bmiHeader), sizeof header);
    have = true;
  }
  if (have) {
    // Widened before llabs so that a top-down (negative) height of any LONG value, even the most
    // negative, has a representable magnitude. For example, NV12 with a VIDEOINFOHEADER2 of 1280 x
    // -720 gives a request of 1280 x 720 NV12.
    const long long height = std::llabs(static_cast<long long>(header.biHeight));
    // A width of 0, a negative width or one above 65535 leaves 640 in place.
    if (header.biWidth > 0 && header.biWidth <= 65535) request.width = static_cast<uint32_t>(header.biWidth);
    if (height > 0 && height <= 65535) request.height = static_cast<uint32_t>(height);
  }
  return request;
}

// The subtype is YV12 whatever camera.fourcc is, and the sample size is a packed 4:2:0 frame: 640
// x 480 gives 460800 bytes.
CMediaType media_type_of(const CameraFormat& camera) {
  const uint32_t size = camera.width * camera.height * 3 / 2;
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_YV12);
  mt.SetFormatType(&FORMAT_VideoInfo2);
  mt.SetTemporalCompression(FALSE);
  mt.SetSampleSize(size);
  VIDEOINFOHEADER2 vih{};
  vih.rcSource = {0, 0, static_cast<LONG>(camera.width), static_cast<LONG>(camera.height)};
  vih.rcTarget = vih.rcSource;
  // REFERENCE_TIME counts 100 ns units, so 33333 us becomes 333330.
  vih.AvgTimePerFrame = static_cast<REFERENCE_TIME>(camera.interval_us) * 10;
  // Skipped for a zero interval to avoid dividing by zero. At 460800 bytes every 33333 us the rate
  // is about 110.6 million bits per second, and it is capped at the DWORD maximum.
  if (camera.interval_us)
    vih.dwBitRate = static_cast<DWORD>(std::min<uint64_t>(uint64_t{size} * 8 * 1000000 / camera.interval_us, 0xFFFFFFFFu));
  vih.dwPictAspectRatioX = camera.width;
  vih.dwPictAspectRatioY = camera.height;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = static_cast<LONG>(camera.width);
  vih.bmiHeader.biHeight = static_cast<LONG>(camera.height);
  vih.bmiHeader.biPlanes = 1;
  // YV12 uses 12 bits per pixel: 8 for luma plus a quarter-size V and a quarter-size U plane.
  vih.bmiHeader.biBitCount = 12;
  vih.bmiHeader.biCompression = camproto::kFourccYV12;
  vih.bmiHeader.biSizeImage = size;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  return mt;
}

}  // namespace

// The first argument is ignored. A failure to create the pin is passed out through phr only when
// phr is given.
CCaptureSource::CCaptureSource(LPCTSTR, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(kCaptureSourceName, pUnk, &m_lock, CLSID_VideoCaptureSource, phr) {
  HRESULT hr = S_OK;
  m_pin = std::make_unique<CCapturePin>(this, &m_lock, &hr);
  if (FAILED(hr) && phr) *phr = hr;
}

CCaptureSource::~CCaptureSource() {
  // Released while paused or running without a graph to stop it.
  if (m_pin) m_pin->Inactive();
  m_pin.reset();
}

// Adds IFileSourceFilter and ICaptureStats; every other interface goes to the base filter.
HRESULT CCaptureSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  if (riid == IID_ICaptureStats) return GetInterface(static_cast<ICaptureStats*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Can succeed only once per filter. Until it succeeds, nothing in the filter changes, so a failed
// Load can be retried.
HRESULT CCaptureSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
  if (!pszFileName) return E_POINTER;
  CAutoLock lock(&m_lock);
  if (m_loaded) return E_UNEXPECTED;
  const CameraRequest request = request_of(pmt);
  const std::string path = kernel::device_entry(pszFileName);
  CameraFormat format;
  DWORD error = ERROR_SUCCESS;
  // Stays socket unless stat finds a character device.
  Kind kind = Kind::socket;
  struct stat st;
  // An empty mapping or a path that cannot be stat'ed both count as no such device. A path that is
  // neither a socket nor a character device is not supported.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    error = ERROR_DEV_NOT_EXIST;
  } else if (S_ISSOCK(st.st_mode)) {
    error = probe_socket_camera(path, request, format);
  } else if (S_ISCHR(st.st_mode)) {
    kind = Kind::v4l2;
    error = probe_v4l2_camera(path, request, format);
  } else {
    error = ERROR_NOT_SUPPORTED;
  }
  if (error != ERROR_SUCCESS) {
    // As CreateFile leaves it for a device it cannot open.
    SetLastError(error);
    return HRESULT_FROM_WIN32(error);
  }
  m_loaded = true;
  m_kind = kind;
  m_path = path;
  m_fileName = pszFileName;
  // Without pmt, m_requestedType keeps its earlier value, and GetCurFile hands back that value.
  if (pmt) m_requestedType = *pmt;
  m_request = request;
  m_format = format;
  m_mediaType = media_type_of(format);
  return S_OK;
}

// The output is set to null before the loaded check, so a caller sees null on E_FAIL. The name is
// copied with its terminator into CoTaskMemAlloc memory that the caller then frees.
HRESULT CCaptureSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (!ppszFileName) return E_POINTER;
  CAutoLock lock(&m_lock);
  *ppszFileName = nullptr;
  if (!m_loaded) return E_FAIL;
  const size_t bytes = (m_fileName.size() + 1) * sizeof(WCHAR);
  *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*ppszFileName) return E_OUTOFMEMORY;
  std::wmemcpy(*ppszFileName, m_fileName.c_str(), m_fileName.size() + 1);
  if (pmt) return CopyMediaType(pmt, &m_requestedType);
  return S_OK;
}

// Copies the filter's counters and flags into the caller's structure. It does not take m_lock.
HRESULT CCaptureSource::GetCaptureStats(CaptureStats* pStats) {
  if (!pStats) return E_POINTER;
  pStats->frames_delivered = m_delivered;
  pStats->frames_dropped = m_dropped;
  pStats->bytes_copied = m_bytesCopied;
  pStats->frames_copied = m_framesCopied;
  pStats->frames_converted = m_framesConverted;
  pStats->zero_copy = m_zeroCopy ? TRUE : FALSE;
  pStats->camera_fault = m_fault ? TRUE : FALSE;
  return S_OK;
}

}  // namespace media
