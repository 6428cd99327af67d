// A video renderer for tests: it logs the calls of a connection and a run in
// order, accepts the types a predicate lets through, and hands every sample to
// a hook. Its pin offers an allocator of the chosen kind.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "com/ptr.h"
#include "streams.h"

namespace media_test {

class CallLog {
 public:
  void add(const std::string& call);
  std::vector<std::string> calls() const;
  // The calls without repeats of the same name in a row.
  std::vector<std::string> distinct() const;
  int count(const std::string& call) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// heap: the allocator's own memory; shared: registered sealed memory the camera may
// write into; unsealed: registered memory that was never sealed.
enum class AllocatorKind { heap, shared, unsealed, none };

class CTestRenderer;

class CLoggingAllocator : public CMemAllocator {
 public:
  CLoggingAllocator(CallLog* log, HRESULT* phr) : CMemAllocator(L"", nullptr, phr), m_log(log) {}
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
  HRESULT Commit() override;

 protected:
  CallLog* m_log;
};

class CTestRendererPin : public CRendererInputPin {
 public:
  CTestRendererPin(CTestRenderer* renderer, HRESULT* phr);
  HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
  HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  IMemAllocator* CurrentAllocator() const { return m_pAllocator; }

 private:
  CTestRenderer* m_owner;
};

class CTestRenderer : public CBaseVideoRenderer {
 public:
  explicit CTestRenderer(AllocatorKind kind = AllocatorKind::heap);
  ~CTestRenderer() override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
  HRESULT Receive(IMediaSample* pMediaSample) override;

  CallLog log;
  AllocatorKind allocator_kind;
  std::function<bool(const CMediaType&)> accept = [](const CMediaType&) { return true; };
  // Called for each sample on the delivering thread.
  std::function<void(IMediaSample*)> on_sample;
  CMediaType last_checked;

  int received() const { return m_received; }
  // Waits until count samples were received; false after timeout_ms.
  bool wait_received(int count, int timeout_ms = 10000);
  CTestRendererPin* pin() const;

 private:
  std::atomic<int> m_received{0};
  std::mutex m_mutex;
  std::condition_variable m_changed;
};

}  // namespace media_test
