// The display with its default driver: how far an overlay may shrink, what the
// display counts as copied, and when it tells its listener.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "com/live_objects.h"
#include "ddraw.h"
#include "media/ddraw_display.h"
#include "media/ddraw_driver.h"
#include "overlay_chain.h"

namespace {

// DirectDraw, the primary surface and a YV12 overlay of one back buffer.
class Display : public ::testing::Test {
 protected:
  // Releases any objects the test still holds, then requires that no COM object is left alive.
  void TearDown() override {
    release();
    EXPECT_EQ(com::live_objects(), 0);
  }

  // Accepts null and nulls the pointer, so release() can run both inside a test and again in
  // TearDown.
  template <class T>
  static void drop(T*& object) {
    if (object) object->Release();
    object = nullptr;
  }
  // Drops the overlay first, then the primary, then DirectDraw.
  void release() {
    drop(overlay_);
    drop(primary_);
    drop(dd_);
  }

  // Takes the chain's references as they are; release() is what gives them up.
  void create(DWORD width, DWORD height) {
    testing_support::OverlayChain chain;
    testing_support::create_overlay_chain(width, height, chain);
    dd_ = chain.dd;
    primary_ = chain.primary;
    overlay_ = chain.overlay;
  }

  // A null source rectangle shows the whole overlay, placed at the top-left corner with the given
  // size.
  HRESULT show(LONG width, LONG height) {
    RECT destination{0, 0, width, height};
    return overlay_->UpdateOverlay(nullptr, primary_, &destination, DDOVER_SHOW, nullptr);
  }

  IDirectDraw* dd_ = nullptr;
  IDirectDrawSurface* primary_ = nullptr;
  IDirectDrawSurface* overlay_ = nullptr;
};

// Checks the reported minimum overlay stretch first. DirectDraw gives stretch factors in
// thousandths, so a value of 500 or less allows shrinking to half size or smaller.
TEST_F(Display, TheDefaultDriverLetsAWideCameraShrinkTo640) {
  create(2, 2);
  DDCAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(dd_->GetCaps(&caps, nullptr), DD_OK);
  EXPECT_LE(caps.dwMinOverlayStretch, 500u);
  // Each case below makes its own chain, so this one is dropped first.
  release();

  struct Case {
    DWORD width, height;
    LONG shownWidth, shownHeight;
    HRESULT result;
  } cases[] = {
      {960, 540, 640, 360, DD_OK},
      {1280, 720, 640, 360, DD_OK},
      {4096, 2304, 640, 360, DD_OK},          // the simulated camera's widest
      {1280, 720, 100, 56, DDERR_INVALIDPARAMS},  // past the driver's minimum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.shownWidth << "x" << c.shownHeight);
    create(c.width, c.height);
    EXPECT_EQ(show(c.shownWidth, c.shownHeight), c.result);
    // The display's own record of the overlay: visible only if UpdateOverlay succeeded, and its
    // destination is what was asked for. The factors are 960 to 640 at 0.667, 4096 to 640 at
    // 0.156, and the refused 1280 to 100 at 0.078.
    const ddraw::OverlayView view = ddraw::overlay_view();
    EXPECT_EQ(view.visible, c.result == DD_OK);
    if (c.result == DD_OK) {
      EXPECT_EQ(view.destination.right - view.destination.left, c.shownWidth);
      EXPECT_EQ(view.destination.bottom - view.destination.top, c.shownHeight);
    }
    // Releases each case's chain so that the next create starts with nothing left over.
    release();
  }
}

// Flips count as presented frames but add nothing to bytes_copied. Only convert_overlay adds to
// it.
TEST_F(Display, FlipsCopyNothingAndAConversionCountsThePixelsItWrites) {
  create(64, 48);
  ASSERT_EQ(show(32, 24), DD_OK);
  const ddraw::FrameStats start = ddraw::frame_stats();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(overlay_->Flip(nullptr, DDFLIP_WAITNOTBUSY), DD_OK);
  const ddraw::FrameStats flipped = ddraw::frame_stats();
  EXPECT_EQ(flipped.flips - start.flips, 3u);
  EXPECT_EQ(flipped.bytes_copied, start.bytes_copied);

  // Sized for the 32x24 destination passed to show, not for the 64x48 overlay surface.
  std::vector<uint32_t> pixels(32 * 24);
  // Passing the surface size instead of the destination size is refused and counts no bytes.
  EXPECT_FALSE(ddraw::convert_overlay(pixels.data(), 64, 48, 64));  // not the destination's size
  EXPECT_EQ(ddraw::frame_stats().bytes_copied, start.bytes_copied);
  ASSERT_TRUE(ddraw::convert_overlay(pixels.data(), 32, 24, 32));
  ASSERT_TRUE(ddraw::convert_overlay(pixels.data(), 32, 24, 32));
  const ddraw::FrameStats converted = ddraw::frame_stats();
  EXPECT_EQ(converted.conversions - flipped.conversions, 2u);
  // Two conversions of 32 * 24 pixels at 4 bytes each make 6144 bytes.
  EXPECT_EQ(converted.bytes_copied - flipped.bytes_copied, 2u * 32 * 24 * 4);
}

TEST_F(Display, TheListenerHearsOfAMoveOnlyWhenTheOverlayMoves) {
  create(64, 48);
  ASSERT_EQ(show(32, 24), DD_OK);
  int heard = 0;
  // The listener captures heard by reference, so it is cleared before the test ends.
  ddraw::set_overlay_listener([&] { ++heard; });
  ASSERT_EQ(overlay_->SetOverlayPosition(30, 80), DD_OK);
  EXPECT_EQ(heard, 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(overlay_->SetOverlayPosition(30, 80), DD_OK);
  EXPECT_EQ(heard, 1) << "the same place again changes nothing on the screen";
  // A flip also notifies the listener, even though the position is unchanged.
  ASSERT_EQ(overlay_->Flip(nullptr, DDFLIP_WAITNOTBUSY), DD_OK);
  EXPECT_EQ(heard, 2);
  ASSERT_EQ(overlay_->SetOverlayPosition(31, 80), DD_OK);
  EXPECT_EQ(heard, 3);
  ddraw::set_overlay_listener(nullptr);
  // The destination keeps the 32-pixel width from show and moves its left edge to the new x.
  const RECT& at = ddraw::overlay_view().destination;
  EXPECT_EQ(at.left, 31);
  EXPECT_EQ(at.right - at.left, 32);
}

}  // namespace
