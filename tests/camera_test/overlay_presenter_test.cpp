/*
 * Tests the overlay presenter against a recording DirectDraw test driver, together with the buffer
 * worker that waits on the per-buffer named events. initOverlay builds DirectDraw, the primary and
 * overlay surfaces, the buffer table and one event per buffer. showOverlayBuffer places and flips
 * the overlay and signals the matching event, and resetOverlay or releaseOverlayBuffer tears it
 * all down. All of this lives in globals shared between calls, so each test resets the overlay and
 * g_lastShownBuffer and must leave the live COM object count where it found it.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CamBufferThread.h"
#include "OverlayPresenter.h"
#include "com/live_objects.h"
#include "debug_capture.h"
#include "eventually.h"
#include "kernel/object.h"
#include "media/ddraw_display.h"
#include "media/ddraw_driver.h"
#include "media/shared_memory.h"
#include "stdout_capture.h"
#include "support/bounded_end.h"
#include "support/full_event_table.h"
#include "temp_root.h"

namespace {

using ddraw::Call;

// The presenter against the test driver; every test leaves nothing behind.
class Presenter : public ::testing::Test {
 protected:
  // The baseline is taken before anything in the test creates an object.
  void SetUp() override { live_before_ = com::live_objects(); }
  void TearDown() override {
    // showOverlayBuffer ignores the address it last showed, as the test with buffer three shows. A
    // stale g_lastShownBuffer could therefore swallow the next test's first show, and resetOverlay
    // does not clear it.
    resetOverlay();
    g_lastShownBuffer = nullptr;
    EXPECT_EQ(com::live_objects(), live_before_);
  }

  // Returns the last recorded call of that kind, or a RecordedCall holding only the kind when
  // there was none.
  ddraw::RecordedCall lastCall(Call kind) const {
    ddraw::RecordedCall found{kind};
    for (const auto& c : driver_.calls())
      if (c.call == kind) found = c;
    return found;
  }
  int callCount(Call kind) const {
    int n = 0;
    for (const auto& c : driver_.calls()) n += c.call == kind;
    return n;
  }
  void expectEmpty() const {
    EXPECT_EQ(g_directDraw, nullptr);
    EXPECT_EQ(g_primarySurface, nullptr);
    EXPECT_EQ(g_overlaySurface, nullptr);
    EXPECT_EQ(g_bufferCount, 0);
    for (const auto& entry : g_bufferTable) EXPECT_EQ(entry.address, nullptr);
    for (HANDLE event : g_bufferEvents) EXPECT_EQ(event, nullptr);
  }

  testing_support::TempRoot root_;
  ddraw::TestDriver driver_;
  long live_before_ = 0;
};

struct Geometry {
  const char* what;
  DWORD width, height;
  DWORD overlayCaps, alignSrc, alignDest, minStretch;
  LONG srcRight;                // source rectangle and overlay surface width
  LONG destWidth, destHeight;
  DWORD flags;
};

// Each row sets the overlay caps, the alignments and the minimum stretch, then checks the overlay
// width, the show call's rectangles and flags, and the placement on the first frame. From the
// rows: the destination is 640 wide with the source's aspect (1280x720 → 640x360, 320x240 →
// 640x480), raised to the minimum stretch in thousandths (1500 turns 640x480 into 960x720). Source
// alignment 16 widens 650 to 656, and destination alignment 16 rounds 360 up to 368. The source
// colour key cap adds DDOVER_KEYSRCOVERRIDE.
TEST_F(Presenter, OverlayGeometryFollowsTheDriver) {
  constexpr DWORD kOverlay = DDOVERLAYCAPS_FOURCC;
  const DWORD kDefaultStretch = ddraw::default_driver_caps().dwMinOverlayStretch;
  const Geometry cases[] = {
      {"640x480 at 1:1", 640, 480, kOverlay, 0, 0, 1000, 640, 640, 480, DDOVER_SHOW},
      {"1280x720 shrinks", 1280, 720, kOverlay, 0, 0, 500, 1280, 640, 360, DDOVER_SHOW},
      {"320x240 grows", 320, 240, kOverlay, 0, 0, 1000, 320, 640, 480, DDOVER_SHOW},
      {"source alignment widens 650", 650, 480, kOverlay, 16, 0, 1000, 656, 656, 480, DDOVER_SHOW},
      {"source alignment keeps 640", 640, 480, kOverlay, 16, 0, 1000, 640, 640, 480, DDOVER_SHOW},
      {"destination alignment", 1280, 720, kOverlay, 0, 16, 500, 1280, 640, 368, DDOVER_SHOW},
      {"minimum stretch 1500", 640, 480, kOverlay, 0, 0, 1500, 640, 960, 720, DDOVER_SHOW},
      {"source colour key", 640, 480, kOverlay | DDOVERLAYCAPS_CKEYSRC, 0, 0, 1000, 640, 640, 480,
       DDOVER_SHOW | DDOVER_KEYSRCOVERRIDE},
      {"default driver shrinks 960x540", 960, 540, kOverlay, 0, 0, kDefaultStretch, 960, 640, 360, DDOVER_SHOW},
      {"default driver shrinks 1280x720", 1280, 720, kOverlay, 0, 0, kDefaultStretch, 1280, 640, 360, DDOVER_SHOW},
  };
  for (const Geometry& c : cases) {
    SCOPED_TRACE(c.what);
    DDCAPS caps = ddraw::default_driver_caps();
    caps.dwOverlayCaps = c.overlayCaps;
    caps.dwAlignSizeSrc = c.alignSrc;
    caps.dwAlignSizeDest = c.alignDest;
    caps.dwMinOverlayStretch = c.minStretch;
    driver_.set_caps(caps);
    driver_.clear_calls();
    int result = -1;
    // A successful set-up prints nothing to stdout.
    const std::string printed = testing_support::stdout_of([&] { result = initOverlay(c.width, c.height, 2); });
    ASSERT_EQ(result, 0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(g_bufferCount, 2);
    EXPECT_EQ(g_bufferTable[0].width, static_cast<DWORD>(c.srcRight));
    EXPECT_EQ(g_bufferTable[0].height, c.height);

    const ddraw::RecordedCall show = lastCall(Call::update_overlay);
    ASSERT_TRUE(show.has_source && show.has_destination && show.has_fx);
    EXPECT_EQ(show.result, DD_OK);
    EXPECT_EQ(show.source.left, 0);
    EXPECT_EQ(show.source.top, 0);
    EXPECT_EQ(show.source.right, c.srcRight);
    EXPECT_EQ(show.source.bottom, static_cast<LONG>(c.height));
    EXPECT_EQ(show.destination.left, 0);
    EXPECT_EQ(show.destination.top, 0);
    EXPECT_EQ(show.destination.right, c.destWidth);
    EXPECT_EQ(show.destination.bottom, c.destHeight);
    EXPECT_EQ(show.flags, c.flags);
    EXPECT_EQ(show.fx.dwSize, sizeof(DDOVERLAYFX));
    EXPECT_EQ(show.fx.dckSrcColorkey.dwColorSpaceLowValue, 0u);
    EXPECT_EQ(show.fx.dckSrcColorkey.dwColorSpaceHighValue, 0u);

    // The first frame places the overlay at 30, 80.
    EXPECT_EQ(callCount(Call::set_overlay_position), 0);
    showOverlayBuffer(g_bufferTable[0].address);
    const ddraw::RecordedCall moved = lastCall(Call::set_overlay_position);
    EXPECT_EQ(moved.x, 30);
    EXPECT_EQ(moved.y, 80);
    const ddraw::OverlayView view = ddraw::overlay_view();
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(view.destination.left, 30);
    EXPECT_EQ(view.destination.top, 80);
    EXPECT_EQ(view.destination.right, 30 + c.destWidth);
    EXPECT_EQ(view.destination.bottom, 80 + c.destHeight);
    // Torn down inside the loop, so each row starts from an empty presenter.
    resetOverlay();
    g_lastShownBuffer = nullptr;
    expectEmpty();
  }
}

// Checks every field of the two surface descriptions given to the driver, the primary first and
// then the overlay, and the lock and flip flags used when presenting.
TEST_F(Presenter, TheDriverGetsTheDescriptionsAndFlagsAsTheyAreFilled) {
  ASSERT_EQ(initOverlay(640, 480, 3), 0);
  std::vector<DDSURFACEDESC> created;
  for (const auto& c : driver_.calls())
    if (c.call == Call::create_surface && c.has_surface) created.push_back(c.surface);
  ASSERT_EQ(created.size(), 2u);

  struct Field {
    const char* name;
    DWORD got, want;
  };
  // 108 on the terminal's 32-bit build; a wider lpSurface widens it.
  const DWORD descSize = 108 + sizeof(LPVOID) - 4;
  const DDSURFACEDESC& primary = created[0];
  const DDSURFACEDESC& overlay = created[1];
  const Field fields[] = {
      {"primary dwSize", primary.dwSize, descSize},
      {"primary dwFlags", primary.dwFlags, 0x1},
      {"primary dwCaps", primary.ddsCaps.dwCaps, 0x40},
      {"overlay dwSize", overlay.dwSize, descSize},
      {"overlay dwFlags", overlay.dwFlags, 0x1027},
      {"overlay dwCaps", overlay.ddsCaps.dwCaps, 0x114},
      {"overlay dwWidth", overlay.dwWidth, 640},
      {"overlay dwHeight", overlay.dwHeight, 480},
      {"overlay dwBackBufferCount", overlay.dwBackBufferCount, 3},
      {"pixel format dwSize", overlay.ddpfPixelFormat.dwSize, 32},
      {"pixel format dwFlags", overlay.ddpfPixelFormat.dwFlags, 0x4},
      {"pixel format dwFourCC", overlay.ddpfPixelFormat.dwFourCC, 0x32315659},  // "YV12"
  };
  for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.name;
  // Every field not named is 0.
  DDSURFACEDESC rest[2] = {primary, overlay};
  for (DDSURFACEDESC& d : rest) {
    // The named fields are zeroed, so comparing against an all-zero description checks every other
    // field at once.
    d.dwSize = d.dwFlags = d.ddsCaps.dwCaps = d.dwWidth = d.dwHeight = d.dwBackBufferCount = 0;
    d.ddpfPixelFormat.dwSize = d.ddpfPixelFormat.dwFlags = d.ddpfPixelFormat.dwFourCC = 0;
    const DDSURFACEDESC zero{};
    EXPECT_EQ(std::memcmp(&d, &zero, sizeof d), 0);
  }

  // Mapping locks each back buffer, presenting each surface up to the match.
  driver_.clear_calls();
  showOverlayBuffer(g_bufferTable[2].address);
  int locks = 0;
  for (const auto& c : driver_.calls()) {
    if (c.call != Call::lock) continue;
    ++locks;
    EXPECT_EQ(c.flags, 0x9u) << "present lock " << locks;
  }
  EXPECT_EQ(locks, 3);
  EXPECT_EQ(callCount(Call::flip), 1);
  EXPECT_EQ(lastCall(Call::flip).flags, 0x8u);
  EXPECT_EQ(lastCall(Call::flip).target, g_bufferTable[2].address);
  resetOverlay();
  driver_.clear_calls();
  // Setting up again with two buffers locks each one once.
  ASSERT_EQ(initOverlay(640, 480, 2), 0);
  EXPECT_EQ(callCount(Call::lock), 2);
  for (const auto& c : driver_.calls()) {
    if (c.call != Call::lock) continue;
    EXPECT_EQ(c.flags, 0x9u) << "mapping lock";
  }
}

// Each refusal returns -1 before anything is created and prints nothing.
TEST_F(Presenter, RefusalsCreateNothingAndSayNothing) {
  struct Refusal {
    const char* what;
    DWORD width, height, overlayCaps;
  } cases[] = {
      {"no overlay support", 640, 480, 0},
      {"zero size", 0, 0, DDOVERLAYCAPS_FOURCC},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    DDCAPS caps = ddraw::default_driver_caps();
    caps.dwOverlayCaps = c.overlayCaps;
    driver_.set_caps(caps);
    const long live = com::live_objects();
    int result = 0;
    const std::string printed = testing_support::stdout_of([&] { result = initOverlay(c.width, c.height, 3); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(com::live_objects(), live);
    expectEmpty();
  }
}

// Each row fails one driver call, its nth occurrence, and expects -1, that exact printed line, and
// the stated survival of DirectDraw and the primary surface. The first surface creation is the
// primary and the second the overlay. A GetCaps failure keeps both, a failed SetCooperativeLevel
// keeps only DirectDraw, and failures from the overlay on release both.
TEST_F(Presenter, EachFailingCallSaysWhichAndLeavesWhatItSays) {
  struct Failing {
    Call call;
    int occurrence;
    const char* text;
    bool keepsDirectDraw, keepsPrimary;
  } cases[] = {
      {Call::create, 1, "Error: DirectDrawCreate() failed.\n", false, false},
      {Call::set_cooperative_level, 1, "Error: SetCooperativeLevel() failed.\n", true, false},
      {Call::create_surface, 1, "Error: Failed to create primary surface.\n", true, false},
      {Call::get_caps, 1, "Error: GetCaps() failed.\n", true, true},
      {Call::create_surface, 2, "Error: Failed to create overlay surface.\n", false, false},
      {Call::enum_attached_surfaces, 1, "Error: EnumAttachedSurfaces() failed.\n", false, false},
      {Call::update_overlay, 1, "Error: UpdateOverlay() failed.\n", false, false},
  };
  for (const Failing& c : cases) {
    SCOPED_TRACE(c.text);
    driver_.fail(c.call, DDERR_OUTOFCAPS, c.occurrence);
    int result = 0;
    const std::string printed = testing_support::stdout_of([&] { result = initOverlay(640, 480, 3); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(printed, c.text);
    EXPECT_EQ(g_directDraw != nullptr, c.keepsDirectDraw);
    EXPECT_EQ(g_primarySurface != nullptr, c.keepsPrimary);
    EXPECT_EQ(g_overlaySurface, nullptr);
    EXPECT_EQ(g_bufferCount, 0);
    for (const auto& entry : g_bufferTable) EXPECT_EQ(entry.address, nullptr);
    for (HANDLE event : g_bufferEvents) EXPECT_EQ(event, nullptr);
    // No buffer event outlives a failed set-up.
    EXPECT_EQ(OpenEvent(0, FALSE, L"CAM_BUFFER_HANDLE_0"), nullptr);
    // Releases whatever the failed set-up kept before the next row.
    releaseDirectDraw();
  }
}

// Buffers are handed out in table order to any request up to one frame, and frame + 1 gets none.
// After three takes the table is empty. Releasing any pointer, even one not from the table,
// returns 1 and tears the whole overlay down.
TEST_F(Presenter, BuffersAreHandedOutBySizeAndReleasingOneResetsAll) {
  ASSERT_EQ(initOverlay(640, 480, 3), 0);
  const DWORD frame = 640 * 480 * 3 / 2;
  EXPECT_EQ(getFreeOverlayBuffer(frame + 1), nullptr);
  void* first = getFreeOverlayBuffer(frame);
  void* second = getFreeOverlayBuffer(frame);
  EXPECT_EQ(first, g_bufferTable[0].address);
  EXPECT_EQ(second, g_bufferTable[1].address);
  EXPECT_NE(getFreeOverlayBuffer(1), nullptr);
  EXPECT_EQ(getFreeOverlayBuffer(1), nullptr);  // all three taken

  int unknown = 0;
  EXPECT_EQ(releaseOverlayBuffer(&unknown), 1);
  expectEmpty();
  EXPECT_EQ(ddraw::overlay_view().visible, false);
}

// Each buffer starts page aligned and filled with YV12 black: luma 16 at the start and chroma 128
// from offset 640 × 480 to the last byte. find_shared also finds each one as shared memory.
TEST_F(Presenter, BufferMemoryIsBlackPageAlignedAndLendable) {
  ASSERT_EQ(initOverlay(640, 480, 4), 0);
  for (int i = 0; i < 4; ++i) {
    const auto* p = static_cast<const BYTE*>(g_bufferTable[i].address);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
    EXPECT_EQ(p[0], 16);
    EXPECT_EQ(p[640 * 480], 128);
    EXPECT_EQ(p[640 * 480 * 3 / 2 - 1], 128);
    EXPECT_TRUE(media::find_shared(p, 640 * 480 * 3 / 2).has_value());
  }
}

// Collects frameUpdate indexes from the worker thread.
struct Updates {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> seen;
  void add(int index) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(index);
    }
    // Notified after the lock is released, so a woken waiter does not block on it again.
    changed.notify_all();
  }
  bool waitFor(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return seen.size() >= count; });
  }
};

// Waits up to 20 seconds for some thread to wait on the event, so a pulse sent afterwards cannot
// be missed.
bool waitUntilWaiting(HANDLE event) {
  return testing_support::eventually([&] { return kernel::event_waiter_count(event) >= 1; }, std::chrono::seconds(20),
                                     std::chrono::steady_clock::duration::zero());
}

// Each buffer's event is also reachable by name, and no fifth name exists. A pulse on buffer
// three's event makes the worker emit index 3.
TEST_F(Presenter, PresentingBufferThreeWakesTheWorkerWithThree) {
  ASSERT_EQ(initOverlay(640, 480, 4), 0);
  ASSERT_EQ(g_bufferCount, 4);
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(g_bufferEvents[i], nullptr);
    HANDLE same = OpenEvent(0, FALSE, bufferEventName(i).c_str());
    ASSERT_NE(same, nullptr) << i;
    CloseHandle(same);
  }
  EXPECT_EQ(OpenEvent(0, FALSE, L"CAM_BUFFER_HANDLE_4"), nullptr);

  Updates updates;
  CamBufferThread worker;
  // With no context object the connection is direct, so the slot runs on the worker thread.
  QObject::connect(&worker, &CamBufferThread::frameUpdate, [&](int i) { updates.add(i); });
  worker.start();
  ASSERT_TRUE(waitUntilWaiting(g_bufferEvents[3]));
  showOverlayBuffer(g_bufferTable[3].address);
  ASSERT_TRUE(updates.waitFor(1));
  EXPECT_EQ(updates.seen, std::vector<int>{3});
  EXPECT_EQ(lastCall(Call::flip).target, g_bufferTable[3].address);
  EXPECT_EQ(lastCall(Call::flip).flags, DDFLIP_WAITNOTBUSY);

  // The same address again: nothing moves, flips or pulses.
  const size_t calls = driver_.calls().size();
  showOverlayBuffer(g_bufferTable[3].address);
  EXPECT_EQ(driver_.calls().size(), calls);

  ASSERT_TRUE(waitUntilWaiting(g_bufferEvents[1]));
  showOverlayBuffer(g_bufferTable[1].address);
  ASSERT_TRUE(updates.waitFor(2));
  EXPECT_EQ(updates.seen, (std::vector<int>{3, 1}));
  worker.quit();
  ASSERT_TRUE(worker.wait(20000));
}

// A display thread holds the overlay's read until the flip has been tried, so the flip returns
// DDERR_WASSTILLDRAWING. The presenter prints the dropped frame, yet still records buffer 1 as the
// shown buffer.
TEST_F(Presenter, FlipBlockedByTheDisplayDropsTheFrameButPulses) {
  ASSERT_EQ(initOverlay(640, 480, 2), 0);
  showOverlayBuffer(g_bufferTable[0].address);
  std::mutex hold;
  std::condition_variable held;
  bool reading = false, done = false;
  std::thread display([&] {
    ddraw::read_overlay([&](const ddraw::OverlayView&) {
      std::unique_lock lock(hold);
      reading = true;
      held.notify_all();
      held.wait(lock, [&] { return done; });
    });
  });
  {
    std::unique_lock lock(hold);
    held.wait(lock, [&] { return reading; });
  }
  // This runs while the display thread is inside read_overlay.
  const std::string printed = testing_support::stdout_of([] { showOverlayBuffer(g_bufferTable[1].address); });
  {
    std::lock_guard lock(hold);
    done = true;
  }
  held.notify_all();
  display.join();
  EXPECT_EQ(printed, "Dropped frame.\n");
  EXPECT_EQ(lastCall(Call::flip).result, DDERR_WASSTILLDRAWING);
  EXPECT_EQ(g_lastShownBuffer, g_bufferTable[1].address);
}

TEST_F(Presenter, WorkerWithoutBuffersEndsAtQuit) {
  // With no buffers there is nothing to wait on; the worker still ends at quit and emits nothing.
  g_bufferCount = 0;
  std::atomic<int> updates{0};
  CamBufferThread worker;
  QObject::connect(&worker, &CamBufferThread::frameUpdate, [&](int) { ++updates; });
  worker.start();
  worker.quit();
  ASSERT_TRUE(worker.wait(20000));
  EXPECT_EQ(updates, 0);
}

// With the event table full, the worker's creates fail. Whether quit comes at once or only after
// the end, it finishes with one debug line and no update.
TEST_F(Presenter, AWorkerWhoseEventsCannotBeMadeEndsWithOneDebugLine) {
  camera_test_support::FullEventTable table;
  ASSERT_TRUE(table.full());
  for (const bool quitFirst : {true, false}) {
    SCOPED_TRACE(quitFirst ? "quit right after start" : "no quit");
    g_bufferCount = 2;  // no presenter made them: the worker's creates fail
    testing_support::DebugCapture debug;
    std::atomic<int> updates{0};
    CamBufferThread worker;
    QObject::connect(&worker, &CamBufferThread::frameUpdate, [&](int) { ++updates; });
    worker.start();
    if (quitFirst) worker.quit();
    camera_test_support::expectEnds(worker, "a worker whose events cannot be made");
    worker.quit();  // a stop after the end does nothing
    EXPECT_EQ(debug.text(), "\n CamBufferThread: WaitForMultipleObjects FAILED 6");  // ERROR_INVALID_HANDLE
    EXPECT_EQ(updates, 0);
  }
  // Set back to zero so later tests see no buffers.
  g_bufferCount = 0;
}

// A thousand start and quit pairs: a quit that arrives before the worker reaches its wait must
// still end it.
TEST_F(Presenter, QuitRightAfterStartAlwaysEndsTheWorker) {
  ASSERT_EQ(initOverlay(640, 480, 4), 0);
  for (int i = 0; i < 1000; ++i) {
    CamBufferThread worker;
    worker.start();
    worker.quit();
    ASSERT_TRUE(worker.wait(20000)) << "run " << i;
  }
}

TEST_F(Presenter, QuitWhileTheWorkerEmitsEndsIt) {
  ASSERT_EQ(initOverlay(640, 480, 2), 0);
  CamBufferThread worker;
  std::atomic<bool> quitDone{false};
  // The slot runs on the worker; quit() comes while it is outside its wait.
  QObject::connect(
      &worker, &CamBufferThread::frameUpdate, [&](int) {
        // exchange makes sure quit is called only once, even if the slot runs again.
        if (!quitDone.exchange(true)) worker.quit();
      });
  worker.start();
  ASSERT_TRUE(waitUntilWaiting(g_bufferEvents[0]));
  showOverlayBuffer(g_bufferTable[0].address);
  // The worker ends by itself after the quit made from inside its own slot.
  ASSERT_TRUE(worker.wait(20000));
  EXPECT_TRUE(quitDone);
}

}  // namespace
