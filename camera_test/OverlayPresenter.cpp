/*
 * Drives a DirectDraw YV12 overlay whose back buffers serve as frame memory, all through the
 * globals below. initOverlay builds the DirectDraw object, the primary surface and a flipping
 * overlay. It records each back buffer's address and size in g_bufferTable with an event per
 * buffer, sizes the destination rectangle and shows the overlay. getFreeOverlayBuffer hands those
 * addresses out. showOverlayBuffer flips to the back buffer at a given address and pulses its
 * event. releaseDirectDraw hides and releases everything. Until initOverlay succeeds,
 * getFreeOverlayBuffer returns null and showOverlayBuffer returns at once.
 */
#include "OverlayPresenter.h"

#include <QString>

#include <cstdio>
#include <cstring>

OverlayBufferEntry g_bufferTable[MAX_OVERLAY_BUFFERS];
int g_bufferCount = 0;
HANDLE g_bufferEvents[MAX_OVERLAY_BUFFERS];
IDirectDraw* g_directDraw = nullptr;
IDirectDrawSurface* g_primarySurface = nullptr;
IDirectDrawSurface* g_overlaySurface = nullptr;
DDSURFACEDESC g_surfaceDesc;
RECT g_srcRect;
RECT g_destRect;
DDOVERLAYFX g_overlayFx;
DWORD g_overlayFlags = 0;
void* g_lastShownBuffer = nullptr;
const DWORD g_destWidthNarrow = 640;
const DWORD g_destHeightNarrow = 0;
const DWORD g_destWidthWide = 640;
const DWORD g_destHeightWide = 0;
const char g_bufferEventName[] = "CAM_BUFFER_HANDLE_%1";

std::wstring bufferEventName(int index) { return QString(g_bufferEventName).arg(index).toStdWString(); }

namespace {

void emptyTable() {
  for (OverlayBufferEntry& entry : g_bufferTable) entry = OverlayBufferEntry{nullptr, 0, 0, FALSE};
}

// Steps 7 on: nothing of a failed overlay stays behind.
void leaveEmpty() {
  releaseDirectDraw();
  g_bufferCount = 0;
  emptyTable();
}

// Rounds value up to a multiple of alignment: alignUp(322, 8) = 329 / 8 * 8 = 328; alignment must
// be non-zero, which both callers check.
DWORD alignUp(DWORD value, DWORD alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

int initOverlay(DWORD width, DWORD height, int count) {
  // The table is emptied before any check, so a failed call leaves no entries from an earlier
  // overlay; a zero width or height then fails with -1.
  emptyTable();
  g_srcRect = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  g_destRect.left = 0;
  g_destRect.top = 0;
  for (HANDLE& event : g_bufferEvents) event = nullptr;
  if (width == 0 || height == 0) return -1;

  const bool wide = width > g_destWidthNarrow;
  const DWORD presetWidth = wide ? g_destWidthWide : g_destWidthNarrow;
  const DWORD presetHeight = wide ? g_destHeightWide : g_destHeightNarrow;
  // A preset of 0 is taken from the aspect ratio: for 320×240, wide is false, destWidth is 640 and
  // destHeight is 240 * 640 / 320 = 480.
  DWORD destWidth = presetWidth != 0 ? presetWidth : width * presetHeight / height;
  DWORD destHeight = presetHeight != 0 ? presetHeight : height * presetWidth / width;

  if (DirectDrawCreate(nullptr, &g_directDraw, nullptr) != DD_OK) {
    std::printf("Error: DirectDrawCreate() failed.\n");
    return -1;
  }
  if (g_directDraw->SetCooperativeLevel(nullptr, 0) != DD_OK) {
    std::printf("Error: SetCooperativeLevel() failed.\n");
    return -1;
  }
  std::memset(&g_surfaceDesc, 0, sizeof g_surfaceDesc);
  g_surfaceDesc.dwSize = sizeof g_surfaceDesc;
  g_surfaceDesc.dwFlags = DDSD_CAPS;
  g_surfaceDesc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (g_directDraw->CreateSurface(&g_surfaceDesc, &g_primarySurface, nullptr) != DD_OK) {
    std::printf("Error: Failed to create primary surface.\n");
    return -1;
  }
  DDCAPS caps;
  std::memset(&caps, 0, sizeof caps);
  caps.dwSize = sizeof caps;
  if (g_directDraw->GetCaps(&caps, nullptr) != DD_OK) {
    std::printf("Error: GetCaps() failed.\n");
    return -1;
  }
  // Without any overlay capability nothing can be shown, so the objects made so far are released.
  if (caps.dwOverlayCaps == 0) {
    leaveEmpty();
    return -1;
  }
  // The source rectangle's width is rounded up to the driver's source size alignment, and the
  // overlay surface is made that wide.
  if (caps.dwAlignSizeSrc != 0) g_srcRect.right = static_cast<LONG>(alignUp(width, caps.dwAlignSizeSrc));
  const DWORD srcWidth = static_cast<DWORD>(g_srcRect.right);

  std::memset(&g_surfaceDesc, 0, sizeof g_surfaceDesc);
  g_surfaceDesc.dwSize = sizeof g_surfaceDesc;
  g_surfaceDesc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
  g_surfaceDesc.ddsCaps.dwCaps = DDSCAPS_FLIP | DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
  g_surfaceDesc.dwWidth = srcWidth;
  g_surfaceDesc.dwHeight = height;
  g_surfaceDesc.dwBackBufferCount = static_cast<DWORD>(count);
  g_surfaceDesc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  g_surfaceDesc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
  g_surfaceDesc.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'V', '1', '2');
  if (g_directDraw->CreateSurface(&g_surfaceDesc, &g_overlaySurface, nullptr) != DD_OK) {
    leaveEmpty();
    std::printf("Error: Failed to create overlay surface.\n");
    return -1;
  }

  g_bufferCount = 0;
  if (g_overlaySurface->EnumAttachedSurfaces(&g_bufferCount, mapSurfaceCallback) != DD_OK) {
    leaveEmpty();
    std::printf("Error: EnumAttachedSurfaces() failed.\n");
    return -1;
  }

  // dwMinOverlayStretch is in thousandths: with a source 320 wide and a minimum of 1500, minWidth
  // is (480000 + 999) / 1000 = 480, rounded up, while the height bound is rounded down.
  const DWORD minWidth = (srcWidth * caps.dwMinOverlayStretch + 999) / 1000;
  if (destWidth < minWidth) destWidth = minWidth;
  const DWORD minHeight = height * caps.dwMinOverlayStretch / 1000;
  if (destHeight < minHeight) destHeight = minHeight;
  if (caps.dwAlignSizeDest != 0) {
    destWidth = alignUp(destWidth, caps.dwAlignSizeDest);
    destHeight = alignUp(destHeight, caps.dwAlignSizeDest);
  }
  g_destRect.right = static_cast<LONG>(destWidth);
  g_destRect.bottom = static_cast<LONG>(destHeight);

  g_overlayFlags = DDOVER_SHOW;
  std::memset(&g_overlayFx, 0, sizeof g_overlayFx);
  g_overlayFx.dwSize = sizeof g_overlayFx;
  // When source colour keying is supported, the key range 0 to 0 given here overrides the
  // surface's own key.
  if (caps.dwOverlayCaps & DDOVERLAYCAPS_CKEYSRC) {
    g_overlayFlags |= DDOVER_KEYSRCOVERRIDE;
    g_overlayFx.dckSrcColorkey.dwColorSpaceLowValue = 0;
    g_overlayFx.dckSrcColorkey.dwColorSpaceHighValue = 0;
  }
  if (g_overlaySurface->UpdateOverlay(&g_srcRect, g_primarySurface, &g_destRect, g_overlayFlags, &g_overlayFx) !=
      DD_OK) {
    std::printf("Error: UpdateOverlay() failed.\n");
    leaveEmpty();
    return -1;
  }
  return 0;
}

HRESULT mapSurfaceCallback(LPDIRECTDRAWSURFACE surface, LPDDSURFACEDESC, LPVOID context) {
  int& count = *static_cast<int*>(context);
  // Enumeration stops at the overlay surface itself or once the table is full; every surface
  // handed to the callback is released before it returns.
  if (surface == g_overlaySurface || count >= MAX_OVERLAY_BUFFERS) {
    surface->Release();
    return DDENUMRET_CANCEL;
  }
  const int n = count;
  // The lock only fills g_surfaceDesc with the buffer's address and size; g_surfaceDesc serves as
  // scratch here and in flipSurfaceCallback.
  surface->Lock(nullptr, &g_surfaceDesc, DDLOCK_READONLY | DDLOCK_WAITNOTBUSY, nullptr);
  g_bufferTable[n] = OverlayBufferEntry{g_surfaceDesc.lpSurface, g_surfaceDesc.dwHeight, g_surfaceDesc.dwWidth, FALSE};
  surface->Unlock(nullptr);
  // Auto-reset and initially unsignalled, with the same index as the table entry just made.
  g_bufferEvents[n] = CreateEvent(nullptr, FALSE, FALSE, bufferEventName(n).c_str());
  count = n + 1;
  surface->Release();
  return DDENUMRET_OK;
}

void showOverlayBuffer(void* buffer) {
  if (!g_overlaySurface) return;
  // A repeat of the buffer shown last is not flipped again and pulses no event.
  if (g_lastShownBuffer && g_lastShownBuffer == buffer) return;
  g_overlaySurface->SetOverlayPosition(30, 80);
  g_lastShownBuffer = buffer;
  int index = 0;
  // index counts back buffers from 0, as count does in mapSurfaceCallback, to pick the event to
  // pulse.
  g_overlaySurface->EnumAttachedSurfaces(&index, flipSurfaceCallback);
}

HRESULT flipSurfaceCallback(LPDIRECTDRAWSURFACE surface, LPDDSURFACEDESC, LPVOID context) {
  int& index = *static_cast<int*>(context);
  surface->Lock(nullptr, &g_surfaceDesc, DDLOCK_READONLY | DDLOCK_WAITNOTBUSY, nullptr);
  surface->Unlock(nullptr);
  if (g_surfaceDesc.lpSurface == g_lastShownBuffer) {
    // A flip that finds the overlay still drawing is only reported; PulseEvent then releases at
    // most one thread waiting on that buffer's event and leaves it unsignalled.
    if (g_overlaySurface->Flip(surface, DDFLIP_WAITNOTBUSY) == DDERR_WASSTILLDRAWING) std::printf("Dropped frame.\n");
    PulseEvent(g_bufferEvents[index]);
    Sleep(5);
    surface->Release();
    return DDENUMRET_CANCEL;
  }
  if (surface != g_overlaySurface) ++index;
  surface->Release();
  return DDENUMRET_OK;
}

void* getFreeOverlayBuffer(DWORD size) {
  for (OverlayBufferEntry& entry : g_bufferTable) {
    if (entry.inUse || !entry.address) continue;
    // A YV12 frame takes 12 bits a pixel, so a 320×240 buffer holds 320 * 240 * 3 / 2 = 115200
    // bytes. The first free entry large enough is marked in use; null means none is.
    if (entry.height * entry.width * 3 / 2 < size) continue;
    entry.inUse = TRUE;
    return entry.address;
  }
  return nullptr;
}

int releaseOverlayBuffer(void* buffer) {
  for (OverlayBufferEntry& entry : g_bufferTable) {
    if (entry.inUse && entry.address == buffer) {
      entry.inUse = FALSE;
      break;
    }
  }
  return resetOverlay();
}

int resetOverlay() {
  g_bufferCount = 0;
  emptyTable();
  releaseDirectDraw();
  return 1;
}

HRESULT releaseSurfaceCallback(LPDIRECTDRAWSURFACE surface, LPDDSURFACEDESC, LPVOID) {
  surface->Release();
  return DDENUMRET_OK;
}

void releaseDirectDraw() {
  if (g_overlaySurface) {
    // The overlay is hidden before its back buffers, itself, the primary surface and the
    // DirectDraw object are released in that order; each pointer is nulled, so a second call
    // releases nothing twice.
    Sleep(20);
    g_overlaySurface->UpdateOverlay(nullptr, g_primarySurface, nullptr, DDOVER_HIDE, nullptr);
    g_overlaySurface->EnumAttachedSurfaces(nullptr, releaseSurfaceCallback);
    g_overlaySurface->Release();
    g_overlaySurface = nullptr;
  }
  if (g_primarySurface) {
    g_primarySurface->Release();
    g_primarySurface = nullptr;
  }
  if (g_directDraw) {
    g_directDraw->Release();
    g_directDraw = nullptr;
  }
  for (HANDLE& event : g_bufferEvents) {
    if (event) {
      CloseHandle(event);
      event = nullptr;
    }
  }
}
