// RECT for the video formats; the window layer's definition when it is at hand.
#pragma once

#include "wintypes.h"

#if __has_include("wingdi.h")
#include "wingdi.h"
#else
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT, *PRECT;
typedef const RECT* LPCRECT;
#endif
