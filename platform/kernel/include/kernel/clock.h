// The terminal clock: every wait, sleep and timer of the platform goes through it.
// TERMINAL_TIME_SCALE (default 1) multiplies every duration: 0.1 runs ten times fast.
// A value that is not a positive number counts as 1.
#pragma once

#include <chrono>
#include <cstdint>

#include "../wintypes.h"

namespace kernel::clock {

using steady = std::chrono::steady_clock;

double scale();
// Platform milliseconds since the process started the clock (GetTickCount).
uint64_t now_ms();
// Real duration of a platform duration.
steady::duration real(DWORD platform_ms);
// Real deadline of a platform timeout; INFINITE gives steady::time_point::max().
steady::time_point deadline(DWORD platform_ms);
// Platform milliseconds left until a real deadline (0 once it has passed;
// INFINITE for steady::time_point::max()).
DWORD remaining_ms(steady::time_point deadline);

// Read TERMINAL_TIME_SCALE again (tests). Platform time goes on from where it is.
void reset_scale();

}  // namespace kernel::clock
