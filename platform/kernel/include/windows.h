// The platform's umbrella header: core services, and the window and serial port
// services where the program links them.
#pragma once

#include "winbase.h"
#include "winerror.h"
#include "wintypes.h"

#if __has_include("winuser.h")
#include "winuser.h"
#endif
#if __has_include("wincomm.h")
#include "wincomm.h"
#endif
