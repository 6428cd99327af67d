/*
 * Implements the test renderer and its allocators. Each step of a connection or a run
 * (GetAllocator, NotifyAllocator, CheckMediaType, SetProperties, Commit, Receive) appends its name
 * to the renderer's CallLog under a mutex, so tests can compare the order of calls. The pin's
 * GetAllocator builds an allocator of the renderer's allocator_kind, or refuses with
 * VFW_E_NO_ALLOCATOR for none. The unsealed kind puts its samples in one memfd mapping registered
 * as a shared region. Receive counts each sample after the base renderer has handled it and wakes
 * wait_received.
 */
#include "support/test_renderer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <new>

#include "media/shared_allocator.h"
#include "media/shared_memory.h"

namespace media_test {

void CallLog::add(const std::string& call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
}

std::vector<std::string> CallLog::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Takes one locked copy of the calls, then drops only consecutive repeats: A,A,B,A gives A,B,A.
std::vector<std::string> CallLog::distinct() const {
  std::vector<std::string> out;
  for (const std::string& c : calls())
    if (out.empty() || out.back() != c) out.push_back(c);
  return out;
}

int CallLog::count(const std::string& call) const {
  int n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const std::string& c : calls()) n += c == call;
  return n;
}

void CallLog::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

HRESULT CLoggingAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  m_log->add("SetProperties");
  return CMemAllocator::SetProperties(pRequest, pActual);
}

HRESULT CLoggingAllocator::Commit() {
  m_log->add("Commit");
  return CMemAllocator::Commit();
}

namespace {

class CLoggingSharedAllocator : public media_testing::CSharedMemAllocator {
 public:
  CLoggingSharedAllocator(CallLog* log, HRESULT* phr) : CSharedMemAllocator(L"", nullptr, phr), m_log(log) {}
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override {
    m_log->add("SetProperties");
    return CSharedMemAllocator::SetProperties(pRequest, pActual);
  }
  HRESULT Commit() override {
    m_log->add("Commit");
    return CSharedMemAllocator::Commit();
  }

 private:
  CallLog* m_log;
};

// Samples in a memfd registered for lending but never sealed.
class CUnsealedAllocator : public CLoggingAllocator {
 public:
  using CLoggingAllocator::CLoggingAllocator;
  // Samples are freed before Unmap releases the memory they point into.
  ~CUnsealedAllocator() override {
    Decommit();
    ReallyFree();
    Unmap();
  }

 protected:
  HRESULT Alloc() override {
    CAutoLock lock(&m_cs);
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr)) return hr;
    // S_FALSE from the base means the existing samples still fit the properties, so they are kept.
    if (hr == S_FALSE) return S_OK;
    // Drops the old samples and mapping before building new ones with the new size and count.
    ReallyFree();
    Unmap();
    const size_t page = media::page_size();
    // Each sample gets a slot rounded up to whole pages: m_lSize 4608 with 4096-byte pages gives a
    // stride of 8192, so two buffers take 16384 bytes.
    const size_t stride = (static_cast<size_t>(m_lSize) + page - 1) / page * page;
    m_bytes = stride * static_cast<size_t>(m_lCount);
    m_fd = memfd_create("unsealed", MFD_CLOEXEC);
    // If ftruncate fails, m_fd stays set so that Unmap closes it later.
    if (m_fd < 0 || ftruncate(m_fd, static_cast<off_t>(m_bytes)) != 0) return E_OUTOFMEMORY;
    void* base = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (base == MAP_FAILED) return E_OUTOFMEMORY;
    m_base = static_cast<BYTE*>(base);
    media::register_shared_region(m_base, m_bytes, m_fd);
    for (LONG i = 0; i < m_lCount; ++i) {
      // Sample i starts at offset i * stride and is only m_lSize long, so the padding to the page
      // boundary stays unused.
      auto* sample = new (std::nothrow) CMediaSample(L"", this, &hr, m_base + static_cast<size_t>(i) * stride, m_lSize);
      if (!sample) return E_OUTOFMEMORY;
      m_lFree.Add(sample);
      ++m_lAllocated;
    }
    // Clearing m_bChanged lets a later Alloc with the same properties take the S_FALSE path.
    m_bChanged = FALSE;
    return S_OK;
  }

 private:
  // Unregisters before munmap so the registry never holds an unmapped address. Resetting both
  // fields makes a second call do nothing.
  void Unmap() {
    if (m_base) {
      media::unregister_shared_region(m_base);
      munmap(m_base, m_bytes);
    }
    if (m_fd >= 0) close(m_fd);
    m_base = nullptr;
    m_fd = -1;
  }

  BYTE* m_base = nullptr;
  size_t m_bytes = 0;
  int m_fd = -1;
};

}  // namespace

CTestRendererPin::CTestRendererPin(CTestRenderer* renderer, HRESULT* phr)
    : CRendererInputPin(renderer, phr, L"In"), m_owner(renderer) {}

HRESULT CTestRendererPin::GetAllocator(IMemAllocator** ppAllocator) {
  // Logged before the argument check, so a null call still shows up in the log.
  m_owner->log.add("GetAllocator");
  if (!ppAllocator) return E_POINTER;
  if (m_owner->allocator_kind == AllocatorKind::none) {
    *ppAllocator = nullptr;
    return VFW_E_NO_ALLOCATOR;
  }
  // The factory reads allocator_kind when it runs, not when GetAllocator was entered.
  return GetAllocatorMadeBy(ppAllocator, [this](HRESULT* phr) -> IMemAllocator* {
    CallLog* log = &m_owner->log;
    switch (m_owner->allocator_kind) {
      case AllocatorKind::shared:
        return NewComObject<CLoggingSharedAllocator>(phr, log);
      case AllocatorKind::unsealed:
        return NewComObject<CUnsealedAllocator>(phr, log);
      default:
        return NewComObject<CLoggingAllocator>(phr, log);
    }
  });
}

HRESULT CTestRendererPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  m_owner->log.add("NotifyAllocator");
  return CRendererInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

CTestRenderer::CTestRenderer(AllocatorKind kind)
    : CBaseVideoRenderer(GUID_NULL, L"Test renderer", nullptr, nullptr), allocator_kind(kind) {
  HRESULT hr = S_OK;
  // The hr from the pin's construction is not checked.
  m_pInputPin = new CTestRendererPin(this, &hr);
}

CTestRenderer::~CTestRenderer() = default;

// The constructor stores a CTestRendererPin in m_pInputPin, which makes this cast hold.
CTestRendererPin* CTestRenderer::pin() const { return static_cast<CTestRendererPin*>(m_pInputPin); }

HRESULT CTestRenderer::CheckMediaType(const CMediaType* pmt) {
  log.add("CheckMediaType");
  // Kept even when accept rejects the type, so a test can see what was last proposed.
  last_checked = *pmt;
  return accept(*pmt) ? S_OK : VFW_E_INVALIDMEDIATYPE;
}

HRESULT CTestRenderer::DoRenderSample(IMediaSample* pMediaSample) {
  if (on_sample) on_sample(pMediaSample);
  return S_OK;
}

HRESULT CTestRenderer::Receive(IMediaSample* pMediaSample) {
  log.add("Receive");
  // Counted whatever the base returns, failures included.
  const HRESULT hr = CBaseVideoRenderer::Receive(pMediaSample);
  {
    // Incremented under m_mutex, even though it is atomic, so that a waiter between its predicate
    // check and its sleep cannot miss the notify.
    std::lock_guard lock(m_mutex);
    ++m_received;
  }
  m_changed.notify_all();
  return hr;
}

bool CTestRenderer::wait_received(int count, int timeout_ms) {
  std::unique_lock lock(m_mutex);
  // The predicate guards against spurious wakeups. At the timeout it returns the predicate's value
  // at that moment.
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return m_received >= count; });
}

}  // namespace media_test
