// The slot-switch row of the switch monitor: "GMChangeEvent", posting
// WM_GM_CHANGE, with the traces of the glucose dialog.
#pragma once

#include "SwitchMonitor.h"

extern const SwitchMonitorSpec kGlucoMonitorSpec;
