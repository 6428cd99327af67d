/*
 * Implements the DirectDraw surfaces: one standalone primary surface, plus the YV12 surfaces of an
 * overlay flipping chain whose lifetime rests on a shared Chain reference count. Most calls check
 * their arguments, ask the test hook through hooked_result for an injected failure, and append a
 * RecordedCall, all under display().mutex. Flip, UpdateOverlay and SetOverlayPosition change
 * display().view, the record of what the screen shows, and call notify_listener only after the
 * mutex is dropped. Flip and the last Chain::release take scan_out, so a reader of the shown
 * buffer never sees it switched or freed under it.
 */
#include "surface.h"

#include <cstring>

#include "com/live_objects.h"

namespace ddraw::detail {
namespace {

// A rect with zero or negative width or height counts as empty; for example {5, 0, 5, 10} is
// empty.
bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Stretch factor (1000 = 1:1) of to against from, within [low, high].
bool stretch_ok(long from, long to, DWORD low, DWORD high) {
  // Compares to*1000 with from*low and from*high in 64 bits so large sizes cannot overflow.
  // Example: from 320, to 640, low 1000, high 2000 gives 640000 >= 320000 and 640000 <= 640000, so
  // it passes. A high of 0 means no upper bound.
  const long long scaled = static_cast<long long>(to) * 1000;
  return scaled >= static_cast<long long>(from) * low && (high == 0 || scaled <= static_cast<long long>(from) * high);
}

}  // namespace

// A full-size Y plane plus two chroma planes of a quarter size each. For example, 640x480 gives
// 307200 + 153600 = 460800 bytes.
size_t yv12_size(DWORD width, DWORD height) { return static_cast<size_t>(width) * height * 3 / 2; }

Surface::Surface(Kind kind, Chain* chain, BYTE* memory, DWORD width, DWORD height)
    : kind_(kind), chain_(chain), memory_(memory), width_(width), height_(height) {
  // Paired with com::object_destroyed in the destructor.
  com::object_created();
}

Surface::~Surface() { com::object_destroyed(); }

HRESULT Surface::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Only IID_IUnknown is answered. A match adds a reference, and the returned pointer is this
  // surface.
  if (!(riid == IID_IUnknown)) return E_NOINTERFACE;
  AddRef();
  *ppv = static_cast<IDirectDrawSurface*>(this);
  return S_OK;
}

ULONG Surface::AddRef() {
  // A chain surface also counts on its chain, so a reference to any one surface keeps every buffer
  // of the chain alive.
  if (chain_) chain_->add_ref();
  return ++refs_;
}

ULONG Surface::Release() {
  // The count is taken before chain_->release, because that call can delete this surface. For
  // chain surfaces only the chain's count decides deletion, and this value is only returned.
  const ULONG left = --refs_;
  if (chain_) {
    chain_->release();  // may delete this surface
  } else if (left == 0) {
    {
      // The primary surface has no chain. At zero it clears primary_exists under the mutex and
      // deletes itself.
      std::lock_guard lock(display().mutex);
      display().primary_exists = false;
    }
    delete this;
  }
  return left;
}

void Surface::describe(DDSURFACEDESC& desc) const {
  // Keeps the dwSize the caller set and zeroes everything else.
  const DWORD size = desc.dwSize;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = size;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = width_;
  desc.dwHeight = height_;
  switch (kind_) {
    case Kind::primary:
      desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
      // The primary surface reports only its caps and size, with no memory, pitch or format.
      return;
    case Kind::front:
      desc.ddsCaps.dwCaps = DDSCAPS_FRONTBUFFER | DDSCAPS_FLIP | DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
      break;
    case Kind::back:
      desc.ddsCaps.dwCaps = DDSCAPS_FLIP | DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
      // Only surfaces()[1], the one right after the front, is marked as the back buffer.
      if (chain_ && chain_->surfaces().size() > 1 && chain_->surfaces()[1].get() == this)
        desc.ddsCaps.dwCaps |= DDSCAPS_BACKBUFFER;
      break;
  }
  desc.dwFlags |= DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_LPSURFACE;
  // The pitch equals the width because the Y plane is one byte per pixel.
  desc.lPitch = static_cast<LONG>(width_);
  desc.lpSurface = memory_;
  desc.dwSurfaceSize = static_cast<DWORD>(yv12_size(width_, height_));
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
  desc.ddpfPixelFormat.dwFourCC = FOURCC_YV12;
}

HRESULT Surface::Lock(LPRECT lpDestRect, LPDDSURFACEDESC desc, DWORD dwFlags, HANDLE hEvent) {
  RecordedCall call{Call::lock};
  call.flags = dwFlags;
  {
    std::lock_guard lock(display().mutex);
    // Checks run in order: arguments, then the hook, then the primary's refusal. The call is
    // recorded whatever the outcome. Only whole-surface locks without an event are accepted.
    if (lpDestRect || hEvent || !desc || desc->dwSize != sizeof(DDSURFACEDESC) ||
        (dwFlags & ~(DDLOCK_READONLY | DDLOCK_WRITEONLY | DDLOCK_WAITNOTBUSY)) != 0)
      call.result = DDERR_INVALIDPARAMS;
    else if (const HRESULT hooked = hooked_result(display(), Call::lock); hooked != DD_OK)
      call.result = hooked;
    else if (kind_ == Kind::primary)
      call.result = DDERR_CANTLOCKSURFACE;
    record(display(), call);
  }
  if (call.result != DD_OK) return call.result;
  describe(*desc);
  // Incremented after the mutex is dropped; Unlock takes it back down.
  ++locks_;
  return DD_OK;
}

HRESULT Surface::Unlock(LPRECT lpRect) {
  if (lpRect) return DDERR_INVALIDPARAMS;
  int held = locks_.load();
  // A compare-exchange loop, so concurrent Unlock calls never take the count below zero.
  // DDERR_NOTLOCKED is returned when the count is zero.
  do {
    if (held == 0) return DDERR_NOTLOCKED;
  } while (!locks_.compare_exchange_weak(held, held - 1));
  return DD_OK;
}

HRESULT Surface::Flip(LPDIRECTDRAWSURFACE target_surface, DWORD dwFlags) {
  // Only the front surface flips.
  if (kind_ != Kind::front) return DDERR_NOTFLIPPABLE;
  if (dwFlags & ~DDFLIP_WAITNOTBUSY) return DDERR_INVALIDPARAMS;
  DisplayState& d = display();
  Surface* target = nullptr;
  RecordedCall call{Call::flip};
  call.flags = dwFlags;
  {
    std::lock_guard lock(d.mutex);
    if (target_surface) {
      target = chain_->find(target_surface);
      // An explicit target must belong to this chain. This early return records nothing.
      if (!target) return DDERR_INVALIDPARAMS;
    } else {
      // The surface after the one shown, in chain order.
      const auto& all = chain_->surfaces();
      size_t shown = 0;
      // Finds the surface now shown; if none matches view.front, shown stays 0. Example: with
      // three surfaces and view.front at surfaces[2], the target wraps to surfaces[0].
      for (size_t i = 0; i < all.size(); ++i)
        if (all[i]->memory() == d.view.front) shown = i;
      target = all[(shown + 1) % all.size()].get();
    }
    call.target = target->memory();
    call.result = hooked_result(d, Call::flip);
    // A hooked failure is recorded and returned before any attempt at scan_out.
    if (call.result != DD_OK) {
      record(d, call);
      return call.result;
    }
  }
  std::unique_lock scan(d.scan_out, std::defer_lock);
  // scan_out is tried without the mutex held. With DDFLIP_WAITNOTBUSY the flip waits up to 16 ms;
  // otherwise it makes one try. A busy reader makes the flip fail with DDERR_WASSTILLDRAWING.
  const bool free = (dwFlags & DDFLIP_WAITNOTBUSY) ? scan.try_lock_for(std::chrono::milliseconds(16)) : scan.try_lock();
  {
    std::lock_guard lock(d.mutex);
    call.result = free ? DD_OK : DDERR_WASSTILLDRAWING;
    record(d, call);
    if (!free) {
      ++d.flips_refused;
      return DDERR_WASSTILLDRAWING;
    }
    // The view changes only when this chain is the display's overlay. Otherwise the flip is
    // recorded, but the listener is still notified.
    if (d.overlay == chain_) {
      d.view.front = target->memory();
      ++d.view.flips;
    }
  }
  scan.unlock();
  notify_listener();
  return DD_OK;
}

HRESULT Surface::EnumAttachedSurfaces(LPVOID context, LPDDENUMSURFACESCALLBACK callback) {
  if (!callback) return DDERR_INVALIDPARAMS;
  {
    std::lock_guard lock(display().mutex);
    const HRESULT hooked = hooked_result(display(), Call::enum_attached_surfaces);
    if (hooked != DD_OK) return hooked;
  }
  // Surfaces other than the front enumerate nothing, yet the hook has already been consulted.
  if (kind_ != Kind::front) return DD_OK;
  // The caller's reference to this front surface keeps the chain alive throughout.
  const auto& all = chain_->surfaces();
  // Starting at n = 1 hands out the back buffers first and the front last. A chain of three gives
  // 1, 2, 0. Each surface is AddRef'd before the callback, which then owns that reference.
  // DDENUMRET_CANCEL stops early.
  for (size_t n = 1; n <= all.size(); ++n) {
    Surface* s = all[n % all.size()].get();
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    s->describe(desc);
    s->AddRef();
    if (callback(s, &desc, context) == DDENUMRET_CANCEL) break;
  }
  return DD_OK;
}

HRESULT Surface::UpdateOverlay(LPRECT lpSrcRect, LPDIRECTDRAWSURFACE dest_surface, LPRECT lpDestRect, DWORD dwFlags,
                               LPDDOVERLAYFX fx) {
  if (kind_ != Kind::front) return DDERR_NOTAOVERLAYSURFACE;
  DisplayState& d = display();
  RecordedCall call{Call::update_overlay};
  call.has_source = lpSrcRect != nullptr;
  if (lpSrcRect) call.source = *lpSrcRect;
  call.has_destination = lpDestRect != nullptr;
  if (lpDestRect) call.destination = *lpDestRect;
  call.flags = dwFlags;
  call.has_fx = fx != nullptr;
  if (fx) std::memcpy(&call.fx, fx, sizeof call.fx);
  // Records the result. It is only ever called while d.mutex is held.
  const auto done = [&](HRESULT result) {
    call.result = result;
    record(d, call);
    return result;
  };
  {
    std::lock_guard lock(d.mutex);
    const HRESULT hooked = hooked_result(d, Call::update_overlay);
    if (hooked != DD_OK) return done(hooked);
    const bool show = dwFlags & DDOVER_SHOW, hide = dwFlags & DDOVER_HIDE;
    // Exactly one of DDOVER_SHOW and DDOVER_HIDE must be set, and no flags other than those and
    // DDOVER_KEYSRCOVERRIDE.
    if (show == hide || (dwFlags & ~(DDOVER_SHOW | DDOVER_HIDE | DDOVER_KEYSRCOVERRIDE)) != 0)
      return done(DDERR_INVALIDPARAMS);
    auto* dest = static_cast<Surface*>(dest_surface);
    // The destination must be the primary surface.
    if (!dest || dest->kind() != Kind::primary) return done(DDERR_INVALIDPARAMS);
    if (hide) {
      // Hiding clears only visibility; source, destination and key stay as they were.
      d.view.visible = false;
    } else {
      const DDCAPS caps = driver_caps(d);
      const RECT whole{0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)};
      const RECT src = lpSrcRect ? *lpSrcRect : whole;
      // By default the source is the whole surface and the destination is the whole screen.
      const RECT dst = lpDestRect ? *lpDestRect : RECT{0, 0, kScreenWidth, kScreenHeight};
      if (empty(src) || empty(dst) || src.left < 0 || src.top < 0 || src.right > whole.right || src.bottom > whole.bottom)
        return done(DDERR_INVALIDPARAMS);
      // Each axis is checked on its own against the driver's overlay stretch limits.
      if (!stretch_ok(src.right - src.left, dst.right - dst.left, caps.dwMinOverlayStretch, caps.dwMaxOverlayStretch) ||
          !stretch_ok(src.bottom - src.top, dst.bottom - dst.top, caps.dwMinOverlayStretch, caps.dwMaxOverlayStretch))
        return done(DDERR_INVALIDPARAMS);
      const bool keyed = dwFlags & DDOVER_KEYSRCOVERRIDE;
      if (keyed && (!fx || fx->dwSize != sizeof(DDOVERLAYFX))) return done(DDERR_INVALIDPARAMS);
      // A source colour key needs a correctly sized fx and driver support for source keys; missing
      // support gives DDERR_NOCOLORKEYHW.
      if (keyed && !(caps.dwOverlayCaps & DDOVERLAYCAPS_CKEYSRC)) return done(DDERR_NOCOLORKEYHW);
      d.view.visible = true;
      d.view.source = src;
      d.view.destination = dst;
      d.view.source_key = keyed;
      d.view.key = keyed ? fx->dckSrcColorkey : DDCOLORKEY{};
    }
    // Only a successful call reaches the listener; every failure above returns without notifying
    // it.
    done(DD_OK);
  }
  notify_listener();
  return DD_OK;
}

HRESULT Surface::SetOverlayPosition(LONG lX, LONG lY) {
  if (kind_ != Kind::front) return DDERR_NOTAOVERLAYSURFACE;
  DisplayState& d = display();
  RecordedCall call{Call::set_overlay_position};
  call.x = lX;
  call.y = lY;
  bool moved = false;
  {
    std::lock_guard lock(d.mutex);
    // The call is recorded before the position is applied.
    call.result = hooked_result(d, Call::set_overlay_position);
    record(d, call);
    if (call.result != DD_OK) return call.result;
    RECT& r = d.view.destination;
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    moved = r.left != lX || r.top != lY;
    // The destination keeps its size and moves its top-left corner. Example: {10, 10, 330, 250}
    // moved to (0, 0) becomes {0, 0, 320, 240}.
    r = RECT{lX, lY, lX + w, lY + h};
  }
  // The screen changes only when the overlay moves.
  if (moved) notify_listener();
  return DD_OK;
}

Chain* Chain::create(DisplayState& d, DWORD width, DWORD height, DWORD back_buffers, HRESULT& result) {
  // On every early return the unique_ptr deletes the chain, and its destructor frees the blocks
  // taken so far. A new chain starts at zero references.
  std::unique_ptr<Chain> chain(new Chain);
  const size_t size = yv12_size(width, height);
  // Allocates one front plus back_buffers back surfaces, each with its own block.
  for (DWORD i = 0; i <= back_buffers; ++i) {
    BYTE* memory = allocate_video_memory(d, size);
    if (!memory) {
      result = DDERR_OUTOFVIDEOMEMORY;
      return nullptr;  // the chain's destructor gives back what it took
    }
    // Black: Y 16, V and U 128.
    std::memset(memory, 16, static_cast<size_t>(width) * height);
    // The chroma planes take the remaining size minus width*height bytes, which is half of
    // width*height.
    std::memset(memory + static_cast<size_t>(width) * height, 128, size - static_cast<size_t>(width) * height);
    chain->surfaces_.push_back(
        std::make_unique<Surface>(i == 0 ? Surface::Kind::front : Surface::Kind::back, chain.get(), memory, width, height));
  }
  result = DD_OK;
  // Chain::create and the destructor both use the video-memory calls that the header requires to
  // run under display().mutex.
  return chain.release();
}

Chain::~Chain() {
  // Runs under display().mutex.
  for (const auto& s : surfaces_) free_video_memory(display(), s->memory());
}

Surface* Chain::find(const IDirectDrawSurface* surface) const {
  for (const auto& s : surfaces_)
    if (s.get() == surface) return s.get();
  return nullptr;
}

void Chain::release() {
  // Only the last reference goes on to tear down the chain.
  if (--refs_ != 0) return;
  {
    DisplayState& d = display();
    // scan_out is taken before the mutex, the same order Flip uses. This keeps the two locks from
    // deadlocking and waits out any reader of the buffers.
    std::lock_guard scan(d.scan_out);  // no reader is left on the memory
    std::lock_guard lock(d.mutex);
    if (d.overlay == this) {
      d.overlay = nullptr;
      d.view.visible = false;
      d.view.front = nullptr;
    }
    // Deleting the chain frees its memory while both locks are held. The listener is notified only
    // after they are released.
    delete this;
  }
  notify_listener();
}

}  // namespace ddraw::detail
