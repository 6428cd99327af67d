// A source filter for tests: one output pin "Out" that offers the given media
// types in order, asks for the given allocator properties, and delivers samples
// from the caller's thread or from a streaming thread of its own while running.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "streams.h"

namespace media_testing {

// A video type of that subtype with a VIDEOINFOHEADER2 giving only the size.
CMediaType video_info2_type(const GUID& subtype, LONG width, LONG height);

class CTestSourceFilter;

class CTestSourcePin final : public CBaseOutputPin {
 public:
  CTestSourcePin(CTestSourceFilter* filter, CCritSec* lock, HRESULT* phr);
  ~CTestSourcePin() override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Run(REFERENCE_TIME tStart) override;

 private:
  void Stream();
  CTestSourceFilter* m_source;
  std::thread m_thread;
  std::mutex m_runMutex;
  std::condition_variable m_runChanged;
  bool m_run = false;
  std::atomic<bool> m_stop{false};
};

class CTestSourceFilter final : public CBaseFilter {
 public:
  // The filter starts with one reference held by the caller's CComPtr (see Create).
  CTestSourceFilter(std::vector<CMediaType> types, ALLOCATOR_PROPERTIES request, HRESULT* phr);
  ~CTestSourceFilter() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
  CTestSourcePin* Pin() const { return m_pin; }

  // Waits for a free sample, fills it (frame number in every byte unless fill is
  // given) and hands it to the connected pin. Returns what Receive returned.
  HRESULT DeliverOne(const std::function<void(BYTE*, LONG)>& fill = {});
  // While the filter is active, a thread of its own delivers samples one after
  // another, until it stops or has delivered limit (negative: no limit).
  void SetStreaming(bool on, int limit = -1);
  int Delivered() const { return m_delivered; }
  HRESULT LastReceiveResult() const { return m_lastResult; }
  // Results of DecideBufferSize's SetProperties.
  ALLOCATOR_PROPERTIES Actual() const { return m_actual; }

  // Waits until Delivered() reaches count; false after timeout_ms.
  bool WaitDelivered(int count, int timeout_ms = 10000);

 private:
  friend class CTestSourcePin;
  CCritSec m_lock;
  CTestSourcePin* m_pin = nullptr;
  std::vector<CMediaType> m_types;
  ALLOCATOR_PROPERTIES m_request;
  ALLOCATOR_PROPERTIES m_actual{};
  bool m_streaming = false;
  int m_limit = -1;
  std::atomic<int> m_delivered{0};
  std::atomic<HRESULT> m_lastResult{S_OK};
  std::mutex m_waitMutex;
  std::condition_variable m_waitDelivered;
};

}  // namespace media_testing
