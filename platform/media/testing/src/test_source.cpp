/*
 * The filter owns its single pin, and the pin reads the filter's types, request and streaming
 * settings. When streaming is on at activation, the pin starts a thread that waits for Run or a
 * stop and then calls DeliverOne in a loop. Inactive wakes that thread, lets the base class end
 * any wait for a free sample, and then joins it. DeliverOne counts each delivery under
 * m_waitMutex, and WaitDelivered waits on that count.
 */
#include <chrono>
#include <cstring>
#include <new>

#include "media/test_source.h"

namespace media_testing {

// Every other header field, such as the bit count and the image size, stays zero.
CMediaType video_info2_type(const GUID& subtype, LONG width, LONG height) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo2);
  VIDEOINFOHEADER2 vih{};
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  return mt;
}

CTestSourcePin::CTestSourcePin(CTestSourceFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin(L"Test source pin", filter, lock, phr, L"Out"), m_source(filter) {}

// Stops a thread that was still running because Inactive was never called.
CTestSourcePin::~CTestSourcePin() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

// Only an exact match with one of the offered types is accepted.
HRESULT CTestSourcePin::CheckMediaType(const CMediaType* pmt) {
  for (const CMediaType& t : m_source->m_types)
    if (t == *pmt) return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTestSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  // With two types, positions 0 and 1 return them and position 2 ends the enumeration.
  if (static_cast<size_t>(iPosition) >= m_source->m_types.size()) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_source->m_types[static_cast<size_t>(iPosition)];
  return S_OK;
}

// The connected pin's request is ignored. A copy is passed so that m_request stays as given, and
// the allocator's answer lands in m_actual.
HRESULT CTestSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES*) {
  ALLOCATOR_PROPERTIES request = m_source->m_request;
  return pAlloc->SetProperties(&request, &m_source->m_actual);
}

// The thread starts only if SetStreaming(true) came before activation. m_run is reset so that the
// thread waits for Run.
HRESULT CTestSourcePin::Active() {
  const HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr) || !m_source->m_streaming) return hr;
  m_stop = false;
  m_run = false;
  m_thread = std::thread([this] { Stream(); });
  return hr;
}

HRESULT CTestSourcePin::Run(REFERENCE_TIME) {
  {
    std::lock_guard lock(m_runMutex);
    m_run = true;
  }
  m_runChanged.notify_all();
  return S_OK;
}

// m_stop is set under m_runMutex so that a thread about to wait cannot miss the wake-up.
HRESULT CTestSourcePin::Inactive() {
  {
    std::lock_guard lock(m_runMutex);
    m_stop = true;
  }
  m_runChanged.notify_all();
  // Wakes a thread that waits for a free sample.
  const HRESULT hr = CBaseOutputPin::Inactive();
  // The join comes after the base Inactive, which ends a thread's wait for a free sample.
  if (m_thread.joinable()) m_thread.join();
  return hr;
}

void CTestSourcePin::Stream() {
  {
    // Paused: nothing is delivered until the run.
    std::unique_lock lock(m_runMutex);
    m_runChanged.wait(lock, [this] { return m_run || m_stop; });
  }
  while (!m_stop) {
    // With a limit of 3, the loop ends once three deliveries have been counted, including those
    // made from the caller's thread.
    if (m_source->m_limit >= 0 && m_source->m_delivered >= m_source->m_limit) return;
    // A failed delivery ends the loop only when stopping; otherwise the next sample is tried at
    // once.
    if (FAILED(m_source->DeliverOne())) {
      if (m_stop) return;
    }
  }
}

CTestSourceFilter::CTestSourceFilter(std::vector<CMediaType> types, ALLOCATOR_PROPERTIES request, HRESULT* phr)
    : CBaseFilter(L"Test source", nullptr, &m_lock, CLSID_TestSourceFilter, phr),
      m_types(std::move(types)),
      m_request(request) {
  m_pin = new (std::nothrow) CTestSourcePin(this, &m_lock, phr);
  if (!m_pin && phr) *phr = E_OUTOFMEMORY;
}

CTestSourceFilter::~CTestSourceFilter() { delete m_pin; }

HRESULT CTestSourceFilter::DeliverOne(const std::function<void(BYTE*, LONG)>& fill) {
  IMediaSample* sample = nullptr;
  HRESULT hr = m_pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const LONG size = sample->GetSize();
  // Frame 257 fills every byte with 0x01.
  if (fill)
    fill(data, size);
  else if (data)
    std::memset(data, m_delivered & 0xFF, static_cast<size_t>(size));
  // Frame n spans reference times n to n + 1.
  REFERENCE_TIME start = m_delivered, end = start + 1;
  sample->SetTime(&start, &end);
  hr = m_pin->Deliver(sample);
  sample->Release();
  // The result is stored before the count rises, so a waiter that sees the new count can read it.
  m_lastResult = hr;
  {
    // The count rises under m_waitMutex so that WaitDelivered cannot miss the notification.
    std::lock_guard lock(m_waitMutex);
    ++m_delivered;
  }
  m_waitDelivered.notify_all();
  return hr;
}

void CTestSourceFilter::SetStreaming(bool on, int limit) {
  // These are read only when the filter activates, so set them before pausing.
  m_streaming = on;
  m_limit = limit;
}

bool CTestSourceFilter::WaitDelivered(int count, int timeout_ms) {
  std::unique_lock lock(m_waitMutex);
  // Returns at once if count has already been reached.
  return m_waitDelivered.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return m_delivered >= count; });
}

}  // namespace media_testing
