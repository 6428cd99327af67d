// Drawing of the terminal's platform: device contexts, brushes, pens, fonts, regions.
// COLORREF is 0x00BBGGRR.
#pragma once

#include "windef.h"
#include "wintypes.h"

// HDC is a pointer to its own incomplete struct, so it cannot be mixed up with an object handle.
struct HDC__;
typedef HDC__* HDC;
// Every object handle shares the HANDLE type, so SelectObject and DeleteObject accept a brush,
// pen, font, region or bitmap alike.
typedef HANDLE HGDIOBJ;
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HPEN;
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HRGN;
typedef HGDIOBJ HBITMAP;

// Each channel is cast to BYTE before shifting, so 256 becomes 0 rather than spilling into the
// next channel. RGB(0x12, 0x34, 0x56) is 0x00563412.
#define RGB(r, g, b)                                                              \
  (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<DWORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
// These reverse RGB: GetRValue(0x00563412) is 0x12 and GetBValue of it is 0x56.
#define GetRValue(c) (static_cast<BYTE>((c)&0xFF))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xFF))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xFF))

// A face name holds at most 31 characters plus its terminating null.
#define LF_FACESIZE 32
typedef struct tagLOGFONT {
  LONG lfHeight;  // negative: character height in pixels; positive: cell height
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONT, *LPLOGFONT;

#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define HANGUL_CHARSET 129

typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
} LOGBRUSH;

// Pen styles
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5

// Brush styles
#define BS_SOLID 0
#define BS_NULL 1
// BS_HOLLOW and BS_NULL are one style.
#define BS_HOLLOW BS_NULL

// Stock objects
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
// HOLLOW_BRUSH and NULL_BRUSH name the same stock object.
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// Background modes
#define TRANSPARENT 1
#define OPAQUE 2

// Region results and combine modes
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// ExtTextOut
#define ETO_OPAQUE 0x0002u
#define ETO_CLIPPED 0x0004u

// DrawText
#define DT_TOP 0x0000u
// DT_TOP and DT_LEFT are zero, so they are what applies when no other flag is given, and testing
// for them with & never succeeds. DT_CENTER | DT_VCENTER | DT_SINGLELINE is 0x0025.
#define DT_LEFT 0x0000u
#define DT_CENTER 0x0001u
#define DT_RIGHT 0x0002u
#define DT_VCENTER 0x0004u
#define DT_BOTTOM 0x0008u
#define DT_WORDBREAK 0x0010u
#define DT_SINGLELINE 0x0020u
#define DT_NOCLIP 0x0100u

// Its top byte is set, so it never equals a colour that RGB builds.
#define CLR_INVALID 0xFFFFFFFFu

HGDIOBJ GetStockObject(int i);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);  // returns the object it replaces
BOOL DeleteObject(HGDIOBJ ho);
HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int iStyle, int cWidth, COLORREF color);
HFONT CreateFontIndirect(const LOGFONT* lplf);
// c is the size of the buffer at pv, such as sizeof(LOGFONT) for a font or sizeof(LOGBRUSH) for a
// brush.
int GetObject(HGDIOBJ h, int c, LPVOID pv);

COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL LineTo(HDC hdc, int x, int y);
BOOL TextOut(HDC hdc, int x, int y, LPCWSTR lpString, int c);
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString,
                UINT c, const INT* lpDx);
int DrawText(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);

HRGN CreateRectRgn(int x1, int y1, int x2, int y2);
HRGN CreateRectRgnIndirect(const RECT* lprect);
BOOL PtInRegion(HRGN hrgn, int x, int y);
int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
int GetRgnBox(HRGN hrgn, LPRECT lprc);

// Rectangle helpers (right and bottom edges excluded)
BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
BOOL SetRectEmpty(LPRECT lprc);
// For the rectangle (0, 0, 10, 10), the point (9, 9) is inside and (10, 10) is not.
BOOL PtInRect(const RECT* lprc, POINT pt);
BOOL IsRectEmpty(const RECT* lprc);
// Moving (0, 0, 10, 10) by (3, -2) gives (3, -2, 13, 8).
BOOL OffsetRect(LPRECT lprc, int dx, int dy);
// (0, 0, 10, 10) and (5, 5, 20, 20) intersect in (5, 5, 10, 10).
BOOL IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
// The union of those two rectangles is (0, 0, 20, 20).
BOOL UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
BOOL EqualRect(const RECT* lprc1, const RECT* lprc2);
