// Hooks of the serial port layer for tests and simulated lines.
#pragma once

#include <functional>

#include "wincomm.h"

namespace comm {

// Sets a port's modem lines (MS_* bits): a pty has no CTS of its own. Events of
// changed lines that the port's mask holds wake WaitCommEvent as a line change
// would; from then on the port reports these lines instead of the device's.
BOOL inject_modem_status(HANDLE port, DWORD modem_status);

// Calls on the port that are blocked or about to block (read, write, event
// wait), so that a test can act once a call is pending. -1 for a bad handle.
int blocked_calls(HANDLE port);

// Runs in every WaitCommEvent once the wait counts in blocked_calls and before it
// first looks at the port, so that a test can act in between. Empty removes it.
void set_event_wait_hook(std::function<void()> hook);

// WaitCommEvent calls on the port that have returned so far. -1 for a bad handle.
long long finished_event_waits(HANDLE port);

// Makes CreateFile hand ttys to the serial port layer. Runs by itself when the
// layer is linked; calling it again does nothing.
void register_serial_ports();

}  // namespace comm
