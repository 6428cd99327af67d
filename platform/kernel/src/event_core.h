// The state of one event, in process memory or in a shared segment. Every
// function here runs under the lock that guards the state.
//
// Waiters hold tickets in the order they enlisted. A pulse of a manual-reset event
// lets every ticket up to the pulse pass once; a pulse of an auto-reset event
// grants one pass to a waiter that was enlisted at the pulse.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "kernel/object.h"

namespace kernel::detail {

struct EventCore {
  std::atomic<uint32_t> word;  // bumped at every signal
  uint32_t manual;
  uint32_t signalled;
  uint32_t waiters;        // enlisted tickets not yet spent
  uint32_t grants;         // auto-reset pulses not yet taken
  uint32_t grant_waiters;  // enlisted tickets up to grant_upto
  uint64_t next_ticket;
  uint64_t release_upto;  // manual-reset pulse: tickets up to here pass
  uint64_t grant_upto;    // auto-reset pulse: tickets up to here may take a grant
  uint64_t signals;       // SetEvent and PulseEvent calls since creation
};

inline void core_init(EventCore& c, bool manual, bool initial) {
  c.word.store(0, std::memory_order_relaxed);
  c.manual = manual;
  c.signalled = initial;
  c.waiters = c.grants = c.grant_waiters = 0;
  c.next_ticket = c.release_upto = c.grant_upto = 0;
  c.signals = 0;
}

inline void core_enlist(EventCore& c, WaitTicket& t) {
  t.number = ++c.next_ticket;
  ++c.waiters;
}

inline void core_delist(EventCore& c, WaitTicket& t) {
  if (t.number == 0) return;
  if (c.waiters) --c.waiters;
  if (t.number <= c.grant_upto && c.grant_waiters) {
    --c.grant_waiters;
    c.grants = std::min(c.grants, c.grant_waiters);
  }
  t.number = 0;
}

inline bool core_try_acquire(EventCore& c, WaitTicket& t) {
  bool pass = false;
  if (c.signalled) {
    if (!c.manual) c.signalled = 0;
    pass = true;
  } else if (t.number != 0 && t.number <= c.release_upto) {
    pass = true;
  } else if (t.number != 0 && t.number <= c.grant_upto && c.grants) {
    --c.grants;
    pass = true;
  }
  if (pass) core_delist(c, t);
  return pass;
}

inline void core_set(EventCore& c) {
  c.signalled = 1;
  ++c.signals;
}

inline void core_reset(EventCore& c) { c.signalled = 0; }

inline void core_pulse(EventCore& c) {
  ++c.signals;
  if (c.manual) {
    c.release_upto = c.next_ticket;
  } else if (c.waiters) {
    c.grant_upto = c.next_ticket;
    c.grant_waiters = c.waiters;
    c.grants = std::min(c.grants + 1, c.waiters);
  }
  c.signalled = 0;
}

}  // namespace kernel::detail
