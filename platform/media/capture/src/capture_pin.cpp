/*
 * The capture source's output pin offers one YV12 type matching the format found at Load, claims
 * the camera in Active, and feeds frames from a streaming thread until Inactive. Active opens a
 * session and tries to lend the allocator's free samples as the camera's buffers; if the camera
 * will not take them, the session makes its own buffers and frames are converted into samples.
 * Active then queues every buffer, starts the stream and runs Stream on a thread. Stream polls the
 * session and an eventfd, checks each frame and hands it to DeliverFrame. m_queued tracks which
 * buffer indexes the camera holds, and Teardown joins the thread before anything it uses is
 * released.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "capture_filter.h"
#include "frame_convert.h"
#include "kernel/debug.h"
#include "media/camera_protocol.h"
#include "media/v4l2_io.h"
#include "winbase.h"
#include "winerror.h"

namespace media {
namespace {

// Bytes of one YV12 picture of the format: what every sample carries.
uint32_t yv12_size(const CameraFormat& f) { return f.width * f.height * 3 / 2; }

// Each char becomes one wchar_t of the same value; no multibyte decoding is done.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

struct ErrorWords {
  DWORD error;
  const wchar_t* words;
};

// Phrases for the debug line of a failed start, found by error code; a code not listed prints as
// "error".
constexpr ErrorWords kStartErrors[] = {
    {ERROR_BUSY, L"the camera is busy"},
    {ERROR_TIMEOUT, L"the camera did not answer"},
    {ERROR_NOT_SUPPORTED, L"the format is refused"},
    {ERROR_DEV_NOT_EXIST, L"there is no camera"},
    {ERROR_INVALID_PARAMETER, L"the camera refused a buffer"},
    {ERROR_NOT_ENOUGH_MEMORY, L"no memory for the buffers"},
    {ERROR_GEN_FAILURE, L"the camera failed"},
};

// What went wrong, in words: the session's own account when it has one.
std::wstring start_error_words(DWORD error, const CameraSession* session) {
  // The session's own failure text, when it has one, is used in place of the table phrase.
  if (session && !session->failure().empty()) return widen(session->failure());
  for (const ErrorWords& e : kStartErrors)
    if (e.error == error) return e.words;
  return L"error";
}

}  // namespace

CCapturePin::CCapturePin(CCaptureSource* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin(L"Capture pin", filter, lock, phr, L"Capture"), m_source(filter) {}

// Destruction runs the same Teardown as Inactive, so a pin destroyed while active still joins its
// thread and stops the camera.
CCapturePin::~CCapturePin() { Teardown(); }

HRESULT CCapturePin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  // Before Load there is no format to match, so every type is refused.
  if (!m_source->m_loaded) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!(pmt->majortype == MEDIATYPE_Video) || !(pmt->subtype == MEDIASUBTYPE_YV12) ||
      !(pmt->formattype == FORMAT_VideoInfo2) || pmt->cbFormat < sizeof(VIDEOINFOHEADER2) || !pmt->pbFormat)
    return VFW_E_TYPE_NOT_ACCEPTED;
  VIDEOINFOHEADER2 vih;
  std::memcpy(&vih, pmt->pbFormat, sizeof vih);
  // A negative biHeight is matched by its magnitude; the width must match exactly.
  const long long height = vih.bmiHeader.biHeight < 0 ? -static_cast<long long>(vih.bmiHeader.biHeight)
                                                      : vih.bmiHeader.biHeight;
  if (vih.bmiHeader.biWidth != static_cast<LONG>(m_source->m_format.width) ||
      height != static_cast<long long>(m_source->m_format.height))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CCapturePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  // Only position 0 exists, and only after Load, when m_mediaType has been built.
  if (iPosition > 0 || !m_source->m_loaded) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_source->m_mediaType;
  return S_OK;
}

HRESULT CCapturePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES*) {
  if (!pAlloc) return E_POINTER;
  // Each sample holds one YV12 picture whatever the camera's fourcc, since other formats are
  // converted: 640x480 needs 640*480*3/2 = 460800 bytes.
  const LONG frame = static_cast<LONG>(yv12_size(m_source->m_format));
  // Fields are cBuffers, cbBuffer, cbAlign, cbPrefix: as many samples as the camera asked for at
  // Load, alignment 1, no prefix.
  ALLOCATOR_PROPERTIES request{static_cast<LONG>(m_source->m_format.buffers), frame, 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAlloc->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may grant fewer samples than asked, but not smaller ones.
  if (actual.cbBuffer < frame || actual.cBuffers < 1) return E_FAIL;
  return S_OK;
}

HRESULT CCapturePin::Active() {
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  // A start that fails leaves no picture: one debug line says why.
  const auto fail = [this](const wchar_t* step, DWORD error) {
    NKDbgPrintfW(L"%s: camera start failed, %s: %s (%u)\r\n", kCaptureSourceName, step,
                 start_error_words(error, m_session.get()).c_str(), error);
    Teardown();
    CBaseOutputPin::Inactive();
    return HRESULT_FROM_WIN32(error);
  };
  CCaptureSource& s = *m_source;
  DWORD error = s.m_kind == CCaptureSource::Kind::socket ? open_socket_camera(s.m_path, s.m_request, m_format, m_session)
                                                         : open_v4l2_camera(s.m_path, s.m_request, m_format, m_session);
  if (error != ERROR_SUCCESS) return fail(L"claiming the camera", error);
  // The camera is opened again here and may answer differently than at Load; the media type was
  // fixed then, so a change of size or fourcc aborts the start.
  if (m_format.width != s.m_format.width || m_format.height != s.m_format.height ||
      m_format.fourcc != s.m_format.fourcc)
    return fail(L"the camera's format changed", ERROR_NOT_SUPPORTED);

  // Every free sample, to lend as it is when the camera can write into it.
  std::vector<IMediaSample*> samples;
  std::vector<BufferMemory> memories;
  IMediaSample* sample = nullptr;
  // AM_GBF_NOWAIT ends the loop at the first sample not free at once, so this gathers the free
  // samples without blocking.
  while (SUCCEEDED(GetDeliveryBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT)) && sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    samples.push_back(sample);
    memories.push_back({data, static_cast<size_t>(sample->GetSize())});
    sample = nullptr;
  }
  // With no samples, or when lend refuses, the samples go back to the allocator and the session
  // makes its own buffers.
  m_zeroCopy = !samples.empty() && m_session->lend(memories);
  if (m_zeroCopy) {
    const size_t count = m_session->buffer_count();
    // The first buffer_count samples become buffers 0 to count-1; the rest are released.
    m_lent.assign(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count));
    m_lentMemory.assign(memories.begin(), memories.begin() + static_cast<std::ptrdiff_t>(count));
    for (size_t i = count; i < samples.size(); ++i) samples[i]->Release();
  } else {
    for (IMediaSample* s2 : samples) s2->Release();
    error = m_session->allocate_own();
    if (error != ERROR_SUCCESS) return fail(L"making buffers", error);
    // In the copy path m_lent holds one null per buffer and m_lentMemory stays empty.
    m_lent.assign(m_session->buffer_count(), nullptr);
  }
  s.m_zeroCopy = m_zeroCopy;
  s.m_fault = false;
  // Each buffer is queued before start and marked, so Stream can reject a frame for a buffer the
  // camera does not hold.
  m_queued.assign(m_session->buffer_count(), false);
  for (size_t i = 0; i < m_queued.size(); ++i) {
    error = m_session->queue(i);
    if (error != ERROR_SUCCESS) return fail(L"queueing the buffers", error);
    m_queued[i] = true;
  }
  error = m_session->start();
  if (error != ERROR_SUCCESS) return fail(L"starting the stream", error);
  // The eventfd lets Inactive wake the thread out of poll; Stream polls it on every pass, so it
  // must exist before the thread starts.
  m_stopFd = ::eventfd(0, EFD_CLOEXEC);
  if (m_stopFd < 0) return fail(L"starting the streaming thread", ERROR_NOT_ENOUGH_MEMORY);
  m_thread = std::thread([this] { Stream(); });
  return S_OK;
}

HRESULT CCapturePin::Inactive() {
  // Writing 1 makes m_stopFd readable, so Stream returns at its next poll.
  if (m_stopFd >= 0) {
    const uint64_t one = 1;
    (void)!::write(m_stopFd, &one, sizeof one);
  }
  // Wakes a streaming thread that waits for a free sample.
  if (m_pAllocator) m_pAllocator->Decommit();
  Teardown();
  return CBaseOutputPin::Inactive();
}

void CCapturePin::Teardown() {
  // The join comes first because Stream uses the samples, the session and the eventfd released
  // below.
  if (m_thread.joinable()) m_thread.join();
  for (IMediaSample*& s : m_lent)
    if (s) {
      s->Release();
      s = nullptr;
    }
  m_lent.clear();
  m_lentMemory.clear();
  m_queued.clear();
  if (m_session) m_session->stop();
  m_session.reset();
  if (m_stopFd >= 0) ::close(m_stopFd);
  m_stopFd = -1;
}

void CCapturePin::Fault(const std::string& reason) {
  // Marks camera_fault in the stats, logs the reason and raises EC_ERRORABORT; each caller then
  // returns so the thread ends.
  m_source->m_fault = true;
  kernel::debug_write(std::wstring(kCaptureSourceName) + L": camera error, streaming ends: " + widen(reason) + L"\r\n");
  m_source->NotifyEvent(EC_ERRORABORT, VFW_E_CAMERA_FAULT, 0);
}

std::string CCapturePin::QueueFailure() const {
  const std::string failure = m_session->failure();
  return failure.empty() ? "the camera refused a buffer" : failure;
}

// Lends every free sample to the camera again; waits for one when the camera has
// none left. False when streaming must end (decommitted, or the camera refused).
bool CCapturePin::Refill() {
  for (;;) {
    bool any_queued = false;
    for (bool q : m_queued) any_queued = any_queued || q;
    IMediaSample* sample = nullptr;
    // With a buffer still at the camera the call does not wait, and VFW_E_TIMEOUT means no free
    // sample now; with none queued it blocks until a sample frees or Inactive decommits.
    const HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, any_queued ? AM_GBF_NOWAIT : 0);
    if (hr == VFW_E_TIMEOUT) return true;
    if (FAILED(hr) || !sample) return false;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    size_t index = m_lentMemory.size();
    // The sample is matched by its data pointer against lent buffers not now queued; one that
    // matches none is given back and refilling stops for this frame.
    for (size_t i = 0; i < m_lentMemory.size(); ++i)
      if (!m_queued[i] && m_lentMemory[i].data == data) index = i;
    if (index == m_lentMemory.size()) {
      // Not memory the camera knows: it cannot be lent.
      sample->Release();
      return true;
    }
    // The sample is recorded before queue, so Teardown releases it even when the queue fails.
    m_lent[index] = sample;
    if (m_session->queue(index) != ERROR_SUCCESS) {
      Fault(QueueFailure());
      return false;
    }
    m_queued[index] = true;
  }
}

// A sample the frame filled goes downstream stamped with the frame's times; a
// sample it did not fill counts the frame dropped. Either way the pin lets go of it.
void CCapturePin::Pass(IMediaSample* sample, bool filled, const camproto::Frame& frame) {
  CCaptureSource& s = *m_source;
  if (filled) {
    // Microseconds times 10 give 100 ns units: a capture at 1500 us with a 33333 us interval is
    // stamped 15000 to 348330.
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(frame.capture_us) * 10;
    REFERENCE_TIME end = start + static_cast<REFERENCE_TIME>(m_format.interval_us) * 10;
    sample->SetTime(&start, &end);
    sample->SetActualDataLength(static_cast<LONG>(yv12_size(m_format)));
    Deliver(sample);
    ++s.m_delivered;
  } else {
    ++s.m_dropped;
  }
  sample->Release();
}

bool CCapturePin::DeliverFrame(const camproto::Frame& frame) {
  CCaptureSource& s = *m_source;
  const uint32_t size = yv12_size(m_format);
  // Frames taken while the filter is not running are counted dropped, never delivered.
  const bool running = s.State() == State_Running;
  if (m_zeroCopy) {
    // std::exchange empties the slot so Teardown will not release this sample again; Refill lends
    // a new one in its place.
    Pass(std::exchange(m_lent[frame.index], nullptr), running && frame.bytesused >= size, frame);
    return Refill();
  }
  IMediaSample* sample = nullptr;
  // A copy needs the camera's full sizeimage, which padded rows can make larger than the YV12
  // size, and a sample free now; without both the frame is dropped.
  if (running && frame.bytesused >= m_format.sizeimage &&
      SUCCEEDED(GetDeliveryBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT)) && sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const bool fits = data && sample->GetSize() >= static_cast<LONG>(size);
    if (fits) {
      convert_to_yv12(m_session->buffer(frame.index).data, m_format.fourcc, m_format.width, m_format.height,
                      m_format.bytesperline, data);
      s.m_bytesCopied += size;
      // A YV12 source counts as a copy and any other fourcc as a conversion; both write size
      // bytes.
      ++(m_format.fourcc == camproto::kFourccYV12 ? s.m_framesCopied : s.m_framesConverted);
    }
    Pass(sample, fits, frame);
  } else {
    ++s.m_dropped;
  }
  // The camera's buffer goes back to it whether or not the frame was delivered.
  if (m_session->queue(frame.index) != ERROR_SUCCESS) {
    Fault(QueueFailure());
    return false;
  }
  m_queued[frame.index] = true;
  return true;
}

void CCapturePin::Stream() {
  for (;;) {
    // The stop is looked at on every pass: frames that came during a call may
    // always be waiting.
    const bool pending = m_session->has_pending();
    pollfd fds[2] = {{m_session->wait_fd(), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    // With frames already pending the poll returns at once so they are taken without waiting;
    // otherwise it blocks until the camera or the stop eventfd is readable.
    const int rc = v4l2_io().poll(fds, 2, pending ? 0 : -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      Fault("waiting for the camera failed");
      return;
    }
    // A stop request wins over a ready frame.
    if (fds[1].revents) return;
    if (!pending && !fds[0].revents) continue;
    camproto::Frame frame;
    std::string reason;
    switch (m_session->take(frame, reason)) {
      case CameraSession::Take::nothing:
        continue;
      case CameraSession::Take::fault:
        Fault(reason);
        return;
      case CameraSession::Take::frame:
        break;
    }
    // The camera may only return a buffer it holds; an index out of range or not queued ends
    // streaming.
    if (frame.index >= m_queued.size() || !m_queued[frame.index]) {
      Fault("a buffer that is not queued");
      return;
    }
    // The limit is the buffer actually given: the lent sample's size in zero copy, otherwise the
    // session's own buffer.
    const size_t length = m_zeroCopy ? m_lentMemory[frame.index].length : m_session->buffer(frame.index).length;
    if (frame.bytesused > length) {
      Fault("a frame larger than its buffer");
      return;
    }
    // Cleared before delivery; DeliverFrame or Refill marks it again when the buffer goes back to
    // the camera.
    m_queued[frame.index] = false;
    if (!DeliverFrame(frame)) return;
  }
}

}  // namespace media
