// COMMTIMEOUTS as the platform defines them.
#include "timeouts.h"

#include <cstdint>

namespace comm {
namespace {

// multiplier x bytes + constant, kept below INFINITE.
DWORD total_ms(DWORD multiplier, DWORD constant, DWORD bytes) {
  // Computed in 64 bits, since multiplier times bytes can exceed a DWORD; for example 10 x 100 +
  // 50 gives 1050.
  uint64_t ms = static_cast<uint64_t>(multiplier) * bytes + constant;
  // Clamped one below INFINITE so that a long finite total never becomes an endless wait.
  return ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
}

}  // namespace

ReadPlan plan_read(const COMMTIMEOUTS& t, DWORD bytes) {
  ReadPlan plan;
  if (t.ReadIntervalTimeout == MAXDWORD) {
    if (t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
      plan.at_once = true;
      return plan;
    }
    // Other MAXDWORD-interval combinations fall through to the total rule below, with no interval
    // set.
    if (t.ReadTotalTimeoutMultiplier == MAXDWORD && t.ReadTotalTimeoutConstant != 0 &&
        t.ReadTotalTimeoutConstant != MAXDWORD) {
      plan.on_first_bytes = true;
      plan.total = t.ReadTotalTimeoutConstant;
      return plan;
    }
  } else if (t.ReadIntervalTimeout != 0) {
    plan.interval = t.ReadIntervalTimeout;
  }
  // With both read totals zero, total stays empty and the call has no overall deadline.
  if (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0)
    plan.total = total_ms(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, bytes);
  return plan;
}

WritePlan plan_write(const COMMTIMEOUTS& t, DWORD bytes) {
  WritePlan plan;
  // Both write totals zero leaves total empty, so the write waits until every byte is out.
  if (t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0)
    plan.total = total_ms(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, bytes);
  return plan;
}

}  // namespace comm
