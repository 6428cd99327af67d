// The DirectDraw subset: one display (the primary surface is the screen) and one
// YV12 flipping overlay at a time, in video memory the media layer can lend.
#pragma once

#include "dshow.h"  // make_fourcc
#include "objbase.h"
#include "windef.h"
#include "wintypes.h"

struct HWND__;
typedef HWND__* HWND;

// Failure bit, facility 0x876 and the code in the low 16 bits; 130 (0x82), for example, gives
// 0x88760082.
constexpr HRESULT make_ddhresult(unsigned code) { return static_cast<HRESULT>(0x88760000u | (code & 0xFFFFu)); }

inline constexpr HRESULT DD_OK = 0;
inline constexpr HRESULT DDERR_WASSTILLDRAWING = make_ddhresult(540);  // 0x8876021C
// The same value as E_INVALIDARG, so a caller that tests for either one sees these failures.
inline constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
inline constexpr HRESULT DDERR_INVALIDOBJECT = make_ddhresult(130);
inline constexpr HRESULT DDERR_INVALIDCAPS = make_ddhresult(100);
inline constexpr HRESULT DDERR_INVALIDPIXELFORMAT = make_ddhresult(145);
inline constexpr HRESULT DDERR_INVALIDRECT = make_ddhresult(150);
inline constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = make_ddhresult(380);
inline constexpr HRESULT DDERR_OUTOFCAPS = make_ddhresult(340);
inline constexpr HRESULT DDERR_NOOVERLAYHW = make_ddhresult(335);
inline constexpr HRESULT DDERR_NOCOLORKEYHW = make_ddhresult(330);
inline constexpr HRESULT DDERR_NOTFLIPPABLE = make_ddhresult(582);
inline constexpr HRESULT DDERR_NOTAOVERLAYSURFACE = make_ddhresult(580);
inline constexpr HRESULT DDERR_CANTLOCKSURFACE = make_ddhresult(577);
inline constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = make_ddhresult(564);
inline constexpr HRESULT DDERR_NOTLOCKED = make_ddhresult(584);
inline constexpr HRESULT DDERR_INVALIDDIRECTDRAWGUID = make_ddhresult(561);

// DDSURFACEDESC dwFlags
inline constexpr DWORD DDSD_CAPS = 0x1;
// Bits of DDSURFACEDESC::dwFlags that mark which of its fields the caller filled.
inline constexpr DWORD DDSD_HEIGHT = 0x2;
inline constexpr DWORD DDSD_WIDTH = 0x4;
inline constexpr DWORD DDSD_PITCH = 0x8;
inline constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x20;
inline constexpr DWORD DDSD_LPSURFACE = 0x800;
inline constexpr DWORD DDSD_PIXELFORMAT = 0x1000;

// DDSCAPS dwCaps
inline constexpr DWORD DDSCAPS_BACKBUFFER = 0x1;
inline constexpr DWORD DDSCAPS_FRONTBUFFER = 0x2;
inline constexpr DWORD DDSCAPS_FLIP = 0x4;
inline constexpr DWORD DDSCAPS_OVERLAY = 0x10;
inline constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x40;
inline constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x100;

// Set in DDPIXELFORMAT::dwFlags when dwFourCC names the format; an overlay needs it.
inline constexpr DWORD DDPF_FOURCC = 0x4;

inline constexpr DWORD DDLOCK_READONLY = 0x1;
inline constexpr DWORD DDLOCK_WRITEONLY = 0x2;
inline constexpr DWORD DDLOCK_WAITNOTBUSY = 0x8;

inline constexpr DWORD DDFLIP_WAITNOTBUSY = 0x8;

inline constexpr DWORD DDOVER_HIDE = 0x20;
inline constexpr DWORD DDOVER_KEYSRCOVERRIDE = 0x200;
inline constexpr DWORD DDOVER_SHOW = 0x400;

// Bits of DDCAPS::dwOverlayCaps; the default driver sets only FOURCC, so it offers no source
// colour key.
inline constexpr DWORD DDOVERLAYCAPS_CKEYSRC = 0x40;
inline constexpr DWORD DDOVERLAYCAPS_FOURCC = 0x1000;

// What an enumeration callback returns: CANCEL stops the walk over the attached surfaces, and OK
// goes on to the next one.
inline constexpr HRESULT DDENUMRET_CANCEL = 0;
inline constexpr HRESULT DDENUMRET_OK = 1;

#define MAKEFOURCC(a, b, c, d) make_fourcc(a, b, c, d)
// The one pixel format that CreateSurface accepts for an overlay chain.
inline constexpr DWORD FOURCC_YV12 = make_fourcc('Y', 'V', '1', '2');

// An inclusive range per component, one byte each. A high byte below the low byte leaves that
// range empty, and a key with any empty component matches nothing.
typedef struct _DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
} DDCOLORKEY, *LPDDCOLORKEY;

typedef struct _DDSCAPS {
  DWORD dwCaps;
} DDSCAPS, *LPDDSCAPS;

typedef struct _DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
} DDPIXELFORMAT, *LPDDPIXELFORMAT;

// dwSize must equal sizeof(DDSURFACEDESC) for CreateSurface to accept it.
typedef struct _DDSURFACEDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;
  LONG lXPitch;
  DWORD dwBackBufferCount;
  DWORD dwRefreshRate;
  LPVOID lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
  DWORD dwSurfaceSize;
} DDSURFACEDESC, *LPDDSURFACEDESC;

// GetCaps refuses a DDCAPS whose dwSize is not sizeof(DDCAPS), and fills dwVidMemFree from the
// video memory blocks in use.
typedef struct _DDCAPS {
  DWORD dwSize;
  DWORD dwVidMemTotal;
  DWORD dwVidMemFree;
  DWORD dwVidMemStride;
  DDSCAPS ddsCaps;
  DWORD dwNumFourCCCodes;
  DWORD dwPalCaps;
  DWORD dwBltCaps;
  DWORD dwCKeyCaps;
  DWORD dwAlphaCaps;
  DWORD dwOverlayCaps;
  DWORD dwMaxVisibleOverlays;
  DWORD dwCurrVisibleOverlays;
  DWORD dwAlignBoundarySrc;
  DWORD dwAlignSizeSrc;
  DWORD dwAlignBoundaryDest;
  DWORD dwAlignSizeDest;
  DWORD dwMinOverlayStretch;
  DWORD dwMaxOverlayStretch;
  DWORD dwMiscCaps;
  DWORD dwReserved[12];
} DDCAPS, *LPDDCAPS;

typedef struct _DDOVERLAYFX {
  DWORD dwSize;
  DWORD dwAlphaConstBitDepth;
  DWORD dwAlphaConst;
  DDCOLORKEY dckDestColorkey;
  DDCOLORKEY dckSrcColorkey;
} DDOVERLAYFX, *LPDDOVERLAYFX;

// 104 bytes and lpSurface: 108 on the terminal's 32-bit build.
static_assert(sizeof(DDSURFACEDESC) == 104 + sizeof(LPVOID));
// The layouts must not change: DDPIXELFORMAT is eight four-byte fields, DDCAPS thirty-two,
// DDOVERLAYFX seven (three fields and two two-field keys) and DDCOLORKEY two. Adding or reordering
// a field breaks the build.
static_assert(sizeof(DDPIXELFORMAT) == 32);
static_assert(sizeof(DDCAPS) == 128);
static_assert(sizeof(DDOVERLAYFX) == 28);
static_assert(sizeof(DDCOLORKEY) == 8);

struct IDirectDrawSurface;
typedef IDirectDrawSurface* LPDIRECTDRAWSURFACE;

// Gets each attached surface with its description and the caller's context; its return value
// decides whether the enumeration goes on.
typedef HRESULT (*LPDDENUMSURFACESCALLBACK)(LPDIRECTDRAWSURFACE lpDDSurface, LPDDSURFACEDESC lpDDSurfaceDesc,
                                            LPVOID lpContext);

struct IDirectDrawSurface : IUnknown {
  // Only the whole surface (no rectangle) and no event; never waits for the display.
  virtual HRESULT Lock(LPRECT lpDestRect, LPDDSURFACEDESC lpDDSurfaceDesc, DWORD dwFlags, HANDLE hEvent) = 0;
  virtual HRESULT Unlock(LPRECT lpRect) = 0;
  // Shows the target's memory; no memory moves between the chain's surfaces.
  virtual HRESULT Flip(LPDIRECTDRAWSURFACE lpDDSurfaceTargetOverride, DWORD dwFlags) = 0;
  // Back buffers in chain order, then the front surface; one reference each.
  virtual HRESULT EnumAttachedSurfaces(LPVOID lpContext, LPDDENUMSURFACESCALLBACK lpEnumSurfacesCallback) = 0;
  virtual HRESULT UpdateOverlay(LPRECT lpSrcRect, LPDIRECTDRAWSURFACE lpDDDestSurface, LPRECT lpDestRect,
                                DWORD dwFlags, LPDDOVERLAYFX lpDDOverlayFx) = 0;
  virtual HRESULT SetOverlayPosition(LONG lX, LONG lY) = 0;

 protected:
  // Protected, so no one deletes a surface through this interface; its lifetime ends through
  // Release.
  ~IDirectDrawSurface() = default;
};

struct IDirectDraw : IUnknown {
  // Only a null window and zero flags are accepted; anything else gives DDERR_INVALIDPARAMS.
  virtual HRESULT SetCooperativeLevel(HWND hWnd, DWORD dwFlags) = 0;
  // Makes either the screen-sized primary surface, which is refused while one exists, or an
  // overlay flipping chain of YV12 surfaces; no aggregation.
  virtual HRESULT CreateSurface(LPDDSURFACEDESC lpDDSurfaceDesc, LPDIRECTDRAWSURFACE* lplpDDSurface,
                                IUnknown* pUnkOuter) = 0;
  // At least one of the two must be given, each with dwSize set; the emulation caps come back with
  // nothing but dwSize.
  virtual HRESULT GetCaps(LPDDCAPS lpDDDriverCaps, LPDDCAPS lpDDHELCaps) = 0;

 protected:
  ~IDirectDraw() = default;
};
typedef IDirectDraw* LPDIRECTDRAW;

// Only the default display (null GUID) and no aggregation; each success gives a new object holding
// one reference.
HRESULT DirectDrawCreate(GUID* lpGUID, LPDIRECTDRAW* lplpDD, IUnknown* pUnkOuter);
