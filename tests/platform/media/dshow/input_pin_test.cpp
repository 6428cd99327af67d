// An input pin's allocator: made on first use by whatever the pin's class makes,
// kept with the pin's reference, proposed again to every caller.
#include <gtest/gtest.h>

#include "com/live_objects.h"
#include "streams.h"
#include "support/media_fixture.h"
#include "support/test_renderer.h"

namespace {

// An allocator whose constructor fails; counts how many lived.
class RefusingAllocator : public CMemAllocator {
 public:
  explicit RefusingAllocator(int* alive, HRESULT* phr) : CMemAllocator(L"", nullptr, phr), m_alive(alive) {
    ++*m_alive;
    *phr = VFW_E_SIZENOTSET;
  }
  ~RefusingAllocator() override { --*m_alive; }

 private:
  int* m_alive;
};

class Pin : public CRendererInputPin {
 public:
  Pin(CBaseRenderer* renderer, HRESULT* phr) : CRendererInputPin(renderer, phr, L"In") {}
  using CRendererInputPin::GetAllocatorMadeBy;
};

class InputPin : public media_test::MediaTest {
 protected:
  media_test::CTestRenderer* renderer_ = new media_test::CTestRenderer(media_test::AllocatorKind::heap);
  CComPtr<IBaseFilter> hold_{static_cast<IBaseFilter*>(renderer_)};
};

TEST_F(InputPin, AnAllocatorThatCannotBeMadeIsNeitherKeptNorProposed) {
  HRESULT hr = S_OK;
  {
    Pin pin(renderer_, &hr);
    int alive = 0, calls = 0;
    const auto refusing = [&](HRESULT* phr) -> IMemAllocator* {
      ++calls;
      return NewComObject<RefusingAllocator>(phr, &alive);
    };
    IMemAllocator* out = nullptr;
    EXPECT_EQ(pin.GetAllocatorMadeBy(nullptr, refusing), E_POINTER);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(pin.GetAllocatorMadeBy(&out, refusing), VFW_E_SIZENOTSET);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(alive, 0) << "the refused allocator is deleted";

    // The next call makes one, and every call after proposes that one.
    const auto plain_maker = [](HRESULT* phr) -> IMemAllocator* {
      return NewComObject<CMemAllocator>(phr, L"", nullptr);
    };
    IMemAllocator* first = nullptr;
    ASSERT_EQ(pin.GetAllocatorMadeBy(&first, plain_maker), S_OK);
    ASSERT_NE(first, nullptr);
    IMemAllocator* second = nullptr;
    EXPECT_EQ(pin.GetAllocatorMadeBy(&second, refusing), S_OK);
    EXPECT_EQ(second, first);
    EXPECT_EQ(calls, 1);
    IMemAllocator* plain = nullptr;
    EXPECT_EQ(pin.GetAllocator(&plain), S_OK);
    EXPECT_EQ(plain, first);
    first->Release();
    second->Release();
    plain->Release();
    EXPECT_EQ(first->AddRef(), 2u) << "the pin's own reference remains";
    first->Release();
  }
  hold_.Release();
  EXPECT_EQ(com::live_objects(), 0);
}

}  // namespace
