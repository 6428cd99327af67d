// Surfaces: the primary (the screen) and the surfaces of the overlay's flipping
// chain, which live and die together.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "display_state.h"

namespace ddraw::detail {

class Surface final : public IDirectDrawSurface {
 public:
  enum class Kind { primary, front, back };
  Surface(Kind kind, Chain* chain, BYTE* memory, DWORD width, DWORD height);
  ~Surface();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Lock(LPRECT lpDestRect, LPDDSURFACEDESC lpDDSurfaceDesc, DWORD dwFlags, HANDLE hEvent) override;
  HRESULT Unlock(LPRECT lpRect) override;
  HRESULT Flip(LPDIRECTDRAWSURFACE lpDDSurfaceTargetOverride, DWORD dwFlags) override;
  HRESULT EnumAttachedSurfaces(LPVOID lpContext, LPDDENUMSURFACESCALLBACK lpEnumSurfacesCallback) override;
  HRESULT UpdateOverlay(LPRECT lpSrcRect, LPDIRECTDRAWSURFACE lpDDDestSurface, LPRECT lpDestRect, DWORD dwFlags,
                        LPDDOVERLAYFX lpDDOverlayFx) override;
  HRESULT SetOverlayPosition(LONG lX, LONG lY) override;

  Kind kind() const { return kind_; }
  BYTE* memory() const { return memory_; }
  void describe(DDSURFACEDESC& desc) const;

 private:
  Kind kind_;
  Chain* chain_;
  BYTE* memory_;
  DWORD width_, height_;
  std::atomic<ULONG> refs_{0};
  std::atomic<int> locks_{0};
};

// The overlay's surfaces, front first; alive while any of them holds a reference.
class Chain {
 public:
  // Null (and the reason) when the memory does not fit.
  static Chain* create(DisplayState& d, DWORD width, DWORD height, DWORD back_buffers, HRESULT& result);
  ~Chain();

  Surface* front() const { return surfaces_.front().get(); }
  const std::vector<std::unique_ptr<Surface>>& surfaces() const { return surfaces_; }
  Surface* find(const IDirectDrawSurface* surface) const;
  void add_ref() { ++refs_; }
  void release();  // the last one destroys the chain

 private:
  Chain() = default;
  std::vector<std::unique_ptr<Surface>> surfaces_;
  std::atomic<long> refs_{0};
};

size_t yv12_size(DWORD width, DWORD height);

}  // namespace ddraw::detail
