// The exhaust-button row of the switch monitor: "SMSWChangeEvent", posting
// WM_SMSW_CHANGE, with the traces of the blood-pressure dialog.
#pragma once

#include "SwitchMonitor.h"

extern const SwitchMonitorSpec kEmergencyMonitorSpec;
