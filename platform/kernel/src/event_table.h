// The named events of one terminal root, kept in its shared segment. Each event
// records which processes hold handles to it (pid and start time, so that a
// reused pid is not taken for the old process); an event with no live holder is
// gone. Every function here runs under the segment's lock.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "event_core.h"
#include "kernel/events.h"
#include "kernel/object.h"
#include "winerror.h"
#include "wintypes.h"

namespace kernel::detail {

constexpr int kEventSlots = 128;
constexpr int kHoldersPerEvent = 32;

struct EventHolder {
  int32_t pid;
  uint32_t handles;
  uint64_t start_time;
};

struct EventSlot {
  uint32_t in_use;
  uint32_t reserved;
  EventCore core;
  EventHolder holders[kHoldersPerEvent];
  wchar_t name[MAX_PATH + 1];
};

struct EventTable {
  WaitDomain domain;
  EventSlot slots[kEventSlots];
};

struct NamedOpen {
  int slot = -1;
  DWORD error = ERROR_SUCCESS;
  bool existed = false;
};

// Opens (or, with create, creates) the event of that name and counts one more
// handle of this process to it. A new event takes manual and initial; an existing
// one keeps its own.
NamedOpen open_named(EventTable& table, std::wstring_view name, bool create, bool manual, bool initial);

// The events whose names begin with prefix, by name; dead holders forgotten first.
std::vector<NamedEventInfo> list_named(EventTable& table, std::wstring_view prefix);

// Counts one handle of this process less; the last holder's going frees the event.
void drop_holder(EventTable& table, int slot);

// Start time of a process (clock ticks since boot), 0 when it is gone or a zombie.
uint64_t process_start_time(int pid);

}  // namespace kernel::detail
