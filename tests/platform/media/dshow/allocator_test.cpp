// The base classes' memory allocator: samples handed out up to the count, Commit
// and Decommit, fixed properties while lent, and sample times and lengths.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "com/ptr.h"
#include "streams.h"
#include "support/media_fixture.h"

namespace {

using media_test::MediaTest;

// Shows the base allocator's own check to the test.
class CCheckingAllocator : public CMemAllocator {
 public:
  // Passes an empty name and no outer object; the construction result in *phr is left for the
  // caller.
  explicit CCheckingAllocator(HRESULT* phr) : CMemAllocator(L"", nullptr, phr) {}
  // Holds E_FAIL until Alloc first runs.
  HRESULT last_base_check = E_FAIL;

 protected:
  // Records what the base class's check returns, then allocates through CMemAllocator as usual.
  // Commit reaches Alloc, so each Commit refreshes last_base_check.
  HRESULT Alloc() override {
    last_base_check = CBaseAllocator::Alloc();
    return CMemAllocator::Alloc();
  }
};

class Allocator : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    HRESULT hr = S_OK;
    // raw_ stays available for reading last_base_check, while allocator_ holds the only COM
    // reference.
    raw_ = new CCheckingAllocator(&hr);
    allocator_ = static_cast<IMemAllocator*>(raw_);
  }
  // Drops the allocator before the base fixture's teardown runs.
  void TearDown() override {
    allocator_.Release();
    MediaTest::TearDown();
  }
  // Applies a request and returns only the HRESULT; the actual properties are discarded.
  HRESULT set(LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
    ALLOCATOR_PROPERTIES request{count, size, align, prefix}, actual{};
    return allocator_->SetProperties(&request, &actual);
  }

  CCheckingAllocator* raw_ = nullptr;
  CComPtr<IMemAllocator> allocator_;
};

TEST_F(Allocator, GetBufferPastTheCountBlocksUntilARelease) {
  ASSERT_EQ(set(2, 100), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  IMediaSample* a = nullptr;
  IMediaSample* b = nullptr;
  ASSERT_EQ(allocator_->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(allocator_->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
  IMediaSample* none = nullptr;
  // With both samples out, AM_GBF_NOWAIT returns VFW_E_TIMEOUT at once instead of waiting.
  EXPECT_EQ(allocator_->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  auto third = std::async(std::launch::async, [&] {
    IMediaSample* c = nullptr;
    const HRESULT hr = allocator_->GetBuffer(&c, nullptr, nullptr, 0);
    return std::make_pair(hr, c);
  });
  // After 50 ms the waiting GetBuffer has still not returned.
  EXPECT_EQ(third.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // The buffer address is read before the release, so it can be compared with what the waiter
  // gets.
  BYTE* a_memory = nullptr;
  a->GetPointer(&a_memory);
  a->Release();
  auto [hr, c] = third.get();
  ASSERT_EQ(hr, S_OK);
  BYTE* c_memory = nullptr;
  c->GetPointer(&c_memory);
  EXPECT_EQ(c_memory, a_memory) << "the released sample comes back";
  c->Release();
  b->Release();
}

TEST_F(Allocator, DecommitWakesABlockedGetBufferWithFailure) {
  ASSERT_EQ(set(1, 64), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  IMediaSample* held = nullptr;
  ASSERT_EQ(allocator_->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  // Decommit may arrive before the thread actually blocks. GetBuffer after a decommit fails the
  // same way, so either order gives the expected result.
  std::atomic<bool> waiting{false};
  auto blocked = std::async(std::launch::async, [&] {
    IMediaSample* s = nullptr;
    waiting = true;
    const HRESULT hr = allocator_->GetBuffer(&s, nullptr, nullptr, 0);
    return std::make_pair(hr, s);
  });
  while (!waiting) std::this_thread::yield();
  EXPECT_EQ(allocator_->Decommit(), S_OK);
  auto [hr, s] = blocked.get();
  EXPECT_EQ(hr, VFW_E_NOT_COMMITTED);
  EXPECT_EQ(s, nullptr);
  IMediaSample* after = nullptr;
  // Once decommitted, GetBuffer keeps failing until the next Commit.
  EXPECT_EQ(allocator_->GetBuffer(&after, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  // The sample held across the decommit can still be released afterwards.
  held->Release();
}

// A zero count or size is accepted by SetProperties and rejected by Commit with VFW_E_SIZENOTSET.
// Alignments of 0 and 3 are refused at once, which leaves no size set, so Commit fails too; an
// alignment of 16 works.
TEST_F(Allocator, CommitChecksTheProperties) {
  struct Case {
    LONG count, size, align;
    HRESULT set_result, commit_result;
  };
  const Case cases[] = {
      {0, 100, 1, S_OK, VFW_E_SIZENOTSET}, {2, 0, 1, S_OK, VFW_E_SIZENOTSET},  {2, 100, 0, VFW_E_BADALIGN, VFW_E_SIZENOTSET},
      {2, 100, 3, VFW_E_BADALIGN, VFW_E_SIZENOTSET}, {2, 100, 16, S_OK, S_OK},
  };
  for (const Case& c : cases) {
    HRESULT hr = S_OK;
    // Each case gets a fresh allocator, so no earlier properties carry over.
    CComPtr<IMemAllocator> a(static_cast<IMemAllocator*>(new CMemAllocator(L"", nullptr, &hr)));
    ALLOCATOR_PROPERTIES request{c.count, c.size, c.align, 0}, actual{};
    EXPECT_EQ(a->SetProperties(&request, &actual), c.set_result) << c.count << " " << c.size << " " << c.align;
    EXPECT_EQ(a->Commit(), c.commit_result) << c.count << " " << c.size << " " << c.align;
  }
}

TEST_F(Allocator, UnchangedPropertiesKeepTheSamples) {
  ASSERT_EQ(set(2, 100), S_OK);
  // Takes both samples, records their buffer addresses and hands both back.
  const auto memories = [this] {
    std::set<BYTE*> seen;
    IMediaSample* a = nullptr;
    IMediaSample* b = nullptr;
    EXPECT_EQ(allocator_->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(allocator_->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
    for (IMediaSample* s : {a, b}) {
      BYTE* p = nullptr;
      s->GetPointer(&p);
      seen.insert(p);
      s->Release();
    }
    return seen;
  };
  ASSERT_EQ(allocator_->Commit(), S_OK);
  // The first commit finds buffers to allocate, so the base check returns S_OK.
  EXPECT_EQ(raw_->last_base_check, S_OK);
  const std::set<BYTE*> first = memories();
  ASSERT_EQ(allocator_->Decommit(), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  // With unchanged properties, the base check returns S_FALSE on recommit: there is nothing new to
  // allocate.
  EXPECT_EQ(raw_->last_base_check, S_FALSE);
  EXPECT_EQ(memories(), first) << "a decommit keeps the memory";
}

TEST_F(Allocator, PropertiesAreFixedWhileCommittedOrLent) {
  ASSERT_EQ(set(2, 100), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  // Properties cannot change while committed.
  EXPECT_EQ(set(3, 100), VFW_E_ALREADY_COMMITTED);
  IMediaSample* s = nullptr;
  ASSERT_EQ(allocator_->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(allocator_->Decommit(), S_OK);
  // After Decommit, one sample still lent out keeps blocking a property change.
  EXPECT_EQ(set(3, 100), VFW_E_BUFFERS_OUTSTANDING);
  s->Release();
  // Once every sample is back, the new count is taken.
  EXPECT_EQ(set(3, 100), S_OK);
  ALLOCATOR_PROPERTIES now{};
  allocator_->GetProperties(&now);
  EXPECT_EQ(now.cBuffers, 3);
}

TEST_F(Allocator, AnOutstandingSampleKeepsItsAllocator) {
  ASSERT_EQ(set(1, 32), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  IMediaSample* s = nullptr;
  ASSERT_EQ(allocator_->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  // Drops the test's only reference to the allocator while the sample is still out.
  allocator_.Release();
  // The outstanding sample keeps the allocator alive, so two objects remain.
  EXPECT_EQ(com::live_objects(), 2) << "allocator and sample";
  BYTE* p = nullptr;
  s->GetPointer(&p);
  // The sample's memory is still usable after the allocator reference is gone.
  p[0] = 1;
  s->Release();
  // Releasing the last sample frees both the sample and the allocator.
  EXPECT_EQ(com::live_objects(), 0);
}

TEST_F(Allocator, SampleTimesAndLengths) {
  ASSERT_EQ(set(1, 32), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  IMediaSample* s = nullptr;
  ASSERT_EQ(allocator_->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  REFERENCE_TIME start = 0, end = 0;
  EXPECT_EQ(s->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
  REFERENCE_TIME a = 100, b = 200;
  s->SetTime(&a, &b);
  EXPECT_EQ(s->GetTime(&start, &end), S_OK);
  EXPECT_EQ(start, 100);
  EXPECT_EQ(end, 200);
  // 33 bytes is past the 32-byte buffer, so it is refused; 10 bytes fits.
  EXPECT_EQ(s->SetActualDataLength(33), E_INVALIDARG);
  EXPECT_EQ(s->SetActualDataLength(10), S_OK);
  EXPECT_EQ(s->GetActualDataLength(), 10);
  s->Release();
  ASSERT_EQ(allocator_->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  // The times set earlier are gone on the sample's second trip out.
  EXPECT_EQ(s->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET) << "times are cleared on the way back";
  s->Release();
}

}  // namespace
