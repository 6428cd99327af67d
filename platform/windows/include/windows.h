// The platform's umbrella header: core services, window services and serial
// ports, as the platform_windows target links them.
#pragma once

#include "winbase.h"
#include "wincomm.h"
#include "winerror.h"
#include "wintypes.h"
#include "winuser.h"
