// The overlay on a Qt window: the plane covers the overlay's rectangle so that
// the window beneath is not painted again for every frame, unless a source
// colour key lets the window show through the matched pixels.
#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

#include <cstring>

#include "com/live_objects.h"
#include "ddraw.h"
#include "media/ddraw_display.h"
#include "media/ddraw_driver.h"
#include "media/overlay_plane.h"
#include "overlay_chain.h"
#include "qt_pump.h"

namespace {

// The overlay's size in pixels, and its top-left corner in global coordinates, which shown_at maps
// into the window.
constexpr DWORD kWidth = 64, kHeight = 48;
constexpr LONG kLeft = 30, kTop = 80;
// The colour that SetUp's stylesheet gives as #203040, expected wherever the key lets the window
// show through.
const QRgb kBackground = qRgb(0x20, 0x30, 0x40);

// Paint events of a widget that touch a rectangle.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QRect watched) : watched_(watched) {}
  int count = 0;

 protected:
  // Counts only paint events whose region touches the watched rectangle. It returns false so the
  // widget still receives and handles every event.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && static_cast<QPaintEvent*>(event)->region().intersects(watched_)) ++count;
    return false;
  }

 private:
  QRect watched_;
};

// A YV12 overlay of two buffers, each black on the left half and white on the
// right, shown at kLeft, kTop on a window.
class Plane : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 200x200 window at the origin contains the overlay rectangle from (30,80) to (94,128).
    window_.setGeometry(0, 0, 200, 200);
    window_.setStyleSheet("background: #203040");
    window_.show();
  }
  void TearDown() override {
    // Releases the overlay, then the primary surface, then the DirectDraw object, and expects no
    // COM object of the layer to remain alive.
    if (overlay_) overlay_->Release();
    if (primary_) primary_->Release();
    if (dd_) dd_->Release();
    EXPECT_EQ(com::live_objects(), 0);
  }

  // Sets the driver caps before the chain is created, adding source colour keying only when keyed
  // is true. It then fills the overlay and every attached back buffer, and shows the overlay at
  // kLeft,kTop.
  void show(bool keyed) {
    DDCAPS caps = ddraw::default_driver_caps();
    if (keyed) caps.dwOverlayCaps |= DDOVERLAYCAPS_CKEYSRC;
    driver_.set_caps(caps);
    testing_support::OverlayChain chain;
    testing_support::create_overlay_chain(kWidth, kHeight, chain);
    dd_ = chain.dd;
    primary_ = chain.primary;
    overlay_ = chain.overlay;
    // create_overlay_chain reports failure through fatal assertions; stopping here keeps show from
    // using null surfaces.
    ASSERT_FALSE(HasFatalFailure());
    draw(overlay_);
    // The lambda captures nothing, so it converts to the enumeration's function pointer. It must
    // Release each surface that the enumeration hands it.
    overlay_->EnumAttachedSurfaces(nullptr, [](LPDIRECTDRAWSURFACE surface, LPDDSURFACEDESC, LPVOID) -> HRESULT {
      draw(surface);
      surface->Release();
      return DDENUMRET_OK;
    });
    RECT destination{kLeft, kTop, kLeft + static_cast<LONG>(kWidth), kTop + static_cast<LONG>(kHeight)};
    DDOVERLAYFX fx{};
    fx.dwSize = sizeof fx;
    // The low and high bounds are equal, so only the exact packed value 16,128,128 matches. That
    // is the value draw writes on every left-half pixel.
    fx.dckSrcColorkey = DDCOLORKEY{16 << 16 | 128 << 8 | 128, 16 << 16 | 128 << 8 | 128};  // black
    ASSERT_EQ(overlay_->UpdateOverlay(nullptr, primary_, &destination, DDOVER_SHOW | (keyed ? DDOVER_KEYSRCOVERRIDE : 0),
                                      keyed ? &fx : nullptr),
              DD_OK);
  }

  // Fills a locked YV12 frame. The kWidth by kHeight luma plane gets 16 on the left half and 235
  // on the right half of each row. Both chroma planes together then get kWidth*kHeight/2 bytes of
  // 128; for 64x48 that is 3072 luma bytes and 1536 chroma bytes. Rows are taken to be kWidth
  // bytes apart, and the pitch in desc is not read.
  static void draw(LPDIRECTDRAWSURFACE surface) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), DD_OK);
    auto* y = static_cast<BYTE*>(desc.lpSurface);
    for (DWORD row = 0; row < kHeight; ++row) {
      std::memset(y + row * kWidth, 16, kWidth / 2);
      std::memset(y + row * kWidth + kWidth / 2, 235, kWidth / 2);
    }
    std::memset(y + kWidth * kHeight, 128, kWidth * kHeight / 2);
    surface->Unlock(nullptr);
  }

  // Flips and waits until the plane has shown the new frame.
  void flip_and_show() {
    // shown_frames is read before the flip, so that waiting for a larger count waits for this
    // flip's frame and not an earlier one.
    const uint64_t shown = ddraw::frame_stats().shown_frames;
    ASSERT_EQ(overlay_->Flip(nullptr, DDFLIP_WAITNOTBUSY), DD_OK);
    ASSERT_TRUE(testing_support::qt_pump_until([&] { return ddraw::frame_stats().shown_frames > shown; }));
  }

  QRgb shown_at(int x, int y) {
    // Maps the overlay's global corner into window coordinates and grabs the window's rendering,
    // so x and y are relative to the overlay's top-left corner.
    const QPoint origin = window_.mapFromGlobal(QPoint(kLeft, kTop));
    return window_.grab().toImage().pixel(origin + QPoint(x, y));
  }

  ddraw::TestDriver driver_;
  QWidget window_;
  IDirectDraw* dd_ = nullptr;
  IDirectDrawSurface* primary_ = nullptr;
  IDirectDrawSurface* overlay_ = nullptr;
};

// After a first frame, the filter watches the overlay's area while four more frames are flipped;
// no paint may touch that area. The grab must still show black and white, sampled 8 pixels in from
// each side edge at mid-height.
TEST_F(Plane, WithoutAKeyTheWindowBeneathIsNotPaintedForEachFrame) {
  show(false);
  flip_and_show();
  const QRect under(window_.mapFromGlobal(QPoint(kLeft, kTop)), QSize(kWidth, kHeight));
  PaintCounter counter(under);
  window_.installEventFilter(&counter);
  for (int i = 0; i < 4; ++i) flip_and_show();
  window_.removeEventFilter(&counter);
  EXPECT_EQ(counter.count, 0) << "the window painted under the plane";
  EXPECT_EQ(shown_at(8, kHeight / 2), qRgb(0, 0, 0));
  EXPECT_EQ(shown_at(kWidth - 8, kHeight / 2), qRgb(255, 255, 255));
}

// With the key on, the left half matches the key and shows the window's background instead of
// black, while the unmatched white half is still drawn.
TEST_F(Plane, AKeyLetsTheWindowShowWhereThePictureMatchesIt) {
  show(true);
  flip_and_show();
  EXPECT_EQ(shown_at(8, kHeight / 2), kBackground) << "black is the key";
  EXPECT_EQ(shown_at(kWidth - 8, kHeight / 2), qRgb(255, 255, 255));
}

// A child shown before the overlay, 4 pixels larger on each side, must end up under the plane. The
// plane must be the window's last child, exactly the overlay's rectangle and visible.
TEST_F(Plane, ThePlaneCoversTheOverlayOnTheWindowAboveItsChildrenAndTakesNoInput) {
  const QRect under(window_.mapFromGlobal(QPoint(kLeft, kTop)), QSize(kWidth, kHeight));
  QWidget first(&window_);
  first.setGeometry(under.adjusted(-4, -4, 4, 4));
  first.show();
  show(false);
  flip_and_show();
  auto* plane = qobject_cast<QWidget*>(overlay_plane::current_plane());
  ASSERT_NE(plane, nullptr);
  EXPECT_TRUE(overlay_plane::is_overlay_plane(plane));
  EXPECT_EQ(plane->parentWidget(), &window_);
  EXPECT_EQ(plane->geometry(), under);
  EXPECT_TRUE(plane->isVisible());
  EXPECT_EQ(window_.children().last(), plane) << "above the window's children";
  // Clicks go through it to what lies beneath.
  EXPECT_TRUE(plane->testAttribute(Qt::WA_TransparentForMouseEvents));
  // Because the plane passes mouse input through, childAt at the centre of the rectangle finds the
  // child beneath it rather than the plane.
  EXPECT_EQ(window_.childAt(under.center()), &first);

  // A child added later goes beneath it too.
  QWidget second(&window_);
  second.setGeometry(under);
  second.show();
  // The pump waits until the plane is the last child again after the new child is shown.
  EXPECT_TRUE(testing_support::qt_pump_until([&] { return window_.children().last() == plane; }));
  EXPECT_EQ(window_.childAt(under.center()), &second);
}

}  // namespace
