// The overlay presenter: a DirectDraw YV12 flipping overlay whose back buffers
// are the renderer's sample memory, one named event per back buffer.
#pragma once

#include <string>

#include "ddraw.h"
#include "winbase.h"

#define MAX_OVERLAY_BUFFERS 32

struct OverlayBufferEntry {
  void* address;  // lpSurface of the back buffer; null: empty entry
  DWORD height;
  DWORD width;
  BOOL inUse;
};

extern OverlayBufferEntry g_bufferTable[MAX_OVERLAY_BUFFERS];
extern int g_bufferCount;
extern HANDLE g_bufferEvents[MAX_OVERLAY_BUFFERS];
extern IDirectDraw* g_directDraw;
extern IDirectDrawSurface* g_primarySurface;
extern IDirectDrawSurface* g_overlaySurface;
extern DDSURFACEDESC g_surfaceDesc;
extern RECT g_srcRect;
extern RECT g_destRect;
extern DDOVERLAYFX g_overlayFx;
extern DWORD g_overlayFlags;
extern void* g_lastShownBuffer;
extern const DWORD g_destWidthNarrow;
extern const DWORD g_destHeightNarrow;
extern const DWORD g_destWidthWide;
extern const DWORD g_destHeightWide;

// The name of buffer index's event: "CAM_BUFFER_HANDLE_%1", index in decimal.
extern const char g_bufferEventName[];
std::wstring bufferEventName(int index);

int initOverlay(DWORD width, DWORD height, int count);
void showOverlayBuffer(void* buffer);
void* getFreeOverlayBuffer(DWORD size);
int releaseOverlayBuffer(void* buffer);
int resetOverlay();
void releaseDirectDraw();

HRESULT mapSurfaceCallback(LPDIRECTDRAWSURFACE surface, LPDDSURFACEDESC desc, LPVOID context);
HRESULT flipSurfaceCallback(LPDIRECTDRAWSURFACE surface, LPDDSURFACEDESC desc, LPVOID context);
HRESULT releaseSurfaceCallback(LPDIRECTDRAWSURFACE surface, LPDDSURFACEDESC desc, LPVOID context);
