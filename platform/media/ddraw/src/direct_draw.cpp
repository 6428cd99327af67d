/*
 * Implements IDirectDraw over the process-wide DisplayState that display() returns, so every
 * DirectDraw object shares one screen, one primary surface and one overlay chain. Each method
 * checks its arguments, then takes the state's mutex and asks hooked_result whether a TestDriver
 * wants the call to fail; CreateSurface also records the call. A new overlay chain becomes the
 * display's overlay with its view reset and hidden.
 */
#include <atomic>
#include <new>

#include "com/live_objects.h"
#include "surface.h"

namespace ddraw::detail {
namespace {

class DirectDraw final : public IDirectDraw {
 public:
  DirectDraw() { com::object_created(); }
  ~DirectDraw() { com::object_destroyed(); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Only IUnknown is answered; any other identifier gives E_NOINTERFACE with *ppv left null.
    if (!(riid == IID_IUnknown)) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IDirectDraw*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // Atomic, so when threads release at once exactly one of them sees zero and deletes.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT SetCooperativeLevel(HWND hWnd, DWORD dwFlags) override {
    // Arguments are checked before hooked_result, so a refused call does not use up a planned
    // failure.
    if (hWnd || dwFlags) return DDERR_INVALIDPARAMS;  // one display, no exclusive modes
    std::lock_guard lock(display().mutex);
    return hooked_result(display(), Call::set_cooperative_level);
  }

  HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* out, IUnknown* outer) override {
    RecordedCall call{Call::create_surface};
    // create_surface takes and drops the mutex itself; the lock for recording comes after, since
    // one thread cannot take a std::mutex twice. The recorded result is the outcome, failures
    // included.
    call.result = create_surface(desc, out, outer);
    call.has_surface = desc != nullptr;
    if (desc) call.surface = *desc;
    std::lock_guard lock(display().mutex);
    record(display(), call);
    return call.result;
  }

  HRESULT GetCaps(LPDDCAPS driver, LPDDCAPS emulation) override {
    // A DDCAPS with dwSize 0, for example, is refused before any hooked failure is used.
    if ((!driver && !emulation) || (driver && driver->dwSize != sizeof(DDCAPS)) ||
        (emulation && emulation->dwSize != sizeof(DDCAPS)))
      return DDERR_INVALIDPARAMS;
    DisplayState& d = display();
    std::lock_guard lock(d.mutex);
    const HRESULT hooked = hooked_result(d, Call::get_caps);
    if (hooked != DD_OK) return hooked;
    if (driver) *driver = driver_caps(d);
    if (emulation) {
      *emulation = DDCAPS{};
      emulation->dwSize = sizeof(DDCAPS);  // nothing is emulated
    }
    return DD_OK;
  }

 private:
  // CreateSurface itself; the caller records the call.
  HRESULT create_surface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* out, IUnknown* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC) || !(desc->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
    DisplayState& d = display();
    std::lock_guard lock(d.mutex);
    const HRESULT hooked = hooked_result(d, Call::create_surface);
    if (hooked != DD_OK) return hooked;
    const DWORD caps = desc->ddsCaps.dwCaps;
    if (caps & DDSCAPS_PRIMARYSURFACE) {
      if (caps & (DDSCAPS_OVERLAY | DDSCAPS_FLIP)) return DDERR_INVALIDCAPS;
      // The flag lives in the shared state, so a second DirectDraw object cannot make another
      // primary either.
      if (d.primary_exists) return DDERR_PRIMARYSURFACEALREADYEXISTS;
      auto* primary = new (std::nothrow) Surface(Surface::Kind::primary, nullptr, nullptr, kScreenWidth, kScreenHeight);
      if (!primary) return E_OUTOFMEMORY;
      d.primary_exists = true;
      primary->AddRef();
      *out = primary;
      return DD_OK;
    }
    if (!(caps & DDSCAPS_OVERLAY) || !(caps & DDSCAPS_FLIP)) return DDERR_INVALIDCAPS;
    const DWORD needed = DDSD_WIDTH | DDSD_HEIGHT | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
    // Width and height must be even, since the YV12 chroma planes are half size both ways, and at
    // most 8192: 640 x 480 passes and 641 x 480 does not. The chain may have one to 32 back
    // buffers.
    if ((desc->dwFlags & needed) != needed || desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth % 2 ||
        desc->dwHeight % 2 || desc->dwWidth > 8192 || desc->dwHeight > 8192 || desc->dwBackBufferCount < 1 ||
        desc->dwBackBufferCount > 32)
      return DDERR_INVALIDPARAMS;
    const DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
    if (pf.dwSize != sizeof(DDPIXELFORMAT) || !(pf.dwFlags & DDPF_FOURCC) || pf.dwFourCC != FOURCC_YV12)
      return DDERR_INVALIDPIXELFORMAT;
    // A TestDriver whose caps have dwOverlayCaps 0 reaches this branch.
    if (driver_caps(d).dwOverlayCaps == 0) return DDERR_NOOVERLAYHW;
    if (d.overlay) return DDERR_OUTOFCAPS;
    HRESULT result = DD_OK;
    Chain* chain = Chain::create(d, desc->dwWidth, desc->dwHeight, desc->dwBackBufferCount, result);
    if (!chain) return result;
    d.overlay = chain;
    // The view now points at the new front buffer: hidden, the whole frame as source, an empty
    // destination and no key; flips keeps counting.
    d.view.visible = false;
    d.view.front = chain->front()->memory();
    d.view.width = desc->dwWidth;
    d.view.height = desc->dwHeight;
    d.view.source = RECT{0, 0, static_cast<LONG>(desc->dwWidth), static_cast<LONG>(desc->dwHeight)};
    d.view.destination = RECT{};
    d.view.source_key = false;
    chain->front()->AddRef();
    *out = chain->front();
    return DD_OK;
  }

  // Starts at zero; DirectDrawCreate adds the reference it hands out.
  std::atomic<ULONG> refs_{0};
};

}  // namespace
}  // namespace ddraw::detail

HRESULT DirectDrawCreate(GUID* lpGUID, LPDIRECTDRAW* lplpDD, IUnknown* pUnkOuter) {
  using namespace ddraw::detail;
  if (!lplpDD) return DDERR_INVALIDPARAMS;
  *lplpDD = nullptr;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  if (lpGUID) return DDERR_INVALIDDIRECTDRAWGUID;
  {
    std::lock_guard lock(display().mutex);
    const HRESULT hooked = hooked_result(display(), ddraw::Call::create);
    if (hooked != DD_OK) return hooked;
  }
  auto* object = new (std::nothrow) DirectDraw;
  if (!object) return E_OUTOFMEMORY;
  object->AddRef();
  *lplpDD = object;
  return DD_OK;
}
