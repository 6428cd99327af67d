// Named events in the shared segment, with their holders.
#include "event_table.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "proc_info.h"
#include "winerror.h"

namespace kernel::detail {
namespace {

// Asked again after a fork, whose child is another process.
uint64_t own_start_time() {
  static std::atomic<int32_t> cached_pid{0};
  static std::atomic<uint64_t> cached_start{0};
  // The pid is compared on every call. The start time is stored before the pid, so a thread that
  // sees the new pid also sees its start time.
  int32_t pid = getpid();
  if (cached_pid.load() != pid) {
    cached_start.store(process_start_time(pid));
    cached_pid.store(pid);
  }
  return cached_start.load();
}

// Liveness of holders, asked once per pid within one pass over the table.
class LivenessCache {
 public:
  // The first look at a pid is remembered, with start 0 meaning dead. Only ESRCH from kill counts
  // as no process; other errors still read the start time. A holder is alive only if the start
  // time matches its own, so a reused pid counts as dead.
  bool alive(const EventHolder& h) {
    for (const auto& [pid, start] : seen_)
      if (pid == h.pid) return start != 0 && start == h.start_time;
    uint64_t start = 0;
    if (h.pid > 0 && !(kill(h.pid, 0) == -1 && errno == ESRCH)) start = process_start_time(h.pid);
    seen_.emplace_back(h.pid, start);
    return start != 0 && start == h.start_time;
  }

 private:
  std::vector<std::pair<int32_t, uint64_t>> seen_;
};

bool has_holders(const EventSlot& slot) {
  for (const EventHolder& h : slot.holders)
    if (h.handles) return true;
  return false;
}

// Resets the core to auto-reset and unsignalled, and zeroes holders and name, leaving the slot
// like one never used.
void free_slot(EventSlot& slot) {
  core_init(slot.core, false, false);
  std::memset(slot.holders, 0, sizeof slot.holders);
  std::memset(slot.name, 0, sizeof slot.name);
  slot.in_use = 0;
}

// Forget holders that died without closing their handles, and events left without any.
void prune(EventTable& table) {
  // A dead holder's entry is cleared. A slot whose holders are all gone is freed, so its name can
  // be created afresh.
  LivenessCache cache;
  for (EventSlot& slot : table.slots) {
    if (!slot.in_use) continue;
    for (EventHolder& h : slot.holders)
      if (h.handles && !cache.alive(h)) h = EventHolder{};
    if (!has_holders(slot)) free_slot(slot);
  }
}

bool same_name(const EventSlot& slot, std::wstring_view name) {
  // in_use is required, so a freed slot never matches. The comparison runs to the stored name's
  // terminating null.
  return slot.in_use && std::wstring_view(slot.name) == name;
}

// This process's entry (same pid and start time) gains one handle. Otherwise the first free entry
// is taken. Returns false when all kHoldersPerEvent entries are held by others.
bool add_holder(EventSlot& slot) {
  int32_t pid = getpid();
  uint64_t start = own_start_time();
  EventHolder* free_entry = nullptr;
  for (EventHolder& h : slot.holders) {
    if (h.handles && h.pid == pid && h.start_time == start) {
      ++h.handles;
      return true;
    }
    if (!h.handles && !free_entry) free_entry = &h;
  }
  if (!free_entry) return false;
  *free_entry = EventHolder{pid, 1, start};
  return true;
}

}  // namespace

uint64_t process_start_time(int pid) {
  // Returns 0 when the file is unreadable, holds no ')', shows a zombie or dead state, or fails to
  // parse.
  const std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name may hold spaces and parentheses: fields start after the last ')'.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  fields >> state;
  if (state.empty() || state == "Z" || state == "X") return 0;
  // Field 22 is the start time; the state was field 3.
  std::string skip;
  // Skips fields 4 through 21, which is 18 tokens.
  for (int field = 4; field < 22; ++field) fields >> skip;
  uint64_t start = 0;
  fields >> start;
  return fields ? start : 0;
}

NamedOpen open_named(EventTable& table, std::wstring_view name, bool create, bool manual, bool initial) {
  // Pruning first keeps events of dead processes from matching the name or taking up slots.
  prune(table);
  NamedOpen result;
  EventSlot* free_slot_found = nullptr;
  for (int i = 0; i < kEventSlots; ++i) {
    EventSlot& slot = table.slots[i];
    if (same_name(slot, name)) {
      if (!add_holder(slot)) {
        // A full holder list reports the same error as a full table.
        result.error = ERROR_NOT_ENOUGH_MEMORY;
        return result;
      }
      result.slot = i;
      result.existed = true;
      return result;
    }
    if (!slot.in_use && !free_slot_found) free_slot_found = &slot;
  }
  if (!create) {
    result.error = ERROR_FILE_NOT_FOUND;
    return result;
  }
  if (!free_slot_found) {
    result.error = ERROR_NOT_ENOUGH_MEMORY;
    return result;
  }
  EventSlot& slot = *free_slot_found;
  // Clears the slot, including name, so the copied name stays null-terminated. copy takes at most
  // MAX_PATH characters into the MAX_PATH+1 array.
  free_slot(slot);
  core_init(slot.core, manual, initial);
  name.copy(slot.name, MAX_PATH);
  slot.in_use = 1;
  // The result is ignored: a freshly cleared slot has every holder entry free.
  add_holder(slot);
  // The slot index is the pointer's offset into table.slots.
  result.slot = static_cast<int>(free_slot_found - table.slots);
  return result;
}

std::vector<NamedEventInfo> list_named(EventTable& table, std::wstring_view prefix) {
  prune(table);
  std::vector<NamedEventInfo> events;
  for (const EventSlot& slot : table.slots) {
    if (!slot.in_use) continue;
    std::wstring_view name(slot.name);
    // An empty prefix matches every name.
    if (!name.starts_with(prefix)) continue;
    NamedEventInfo info{std::wstring(name), slot.core.manual != 0, slot.core.signalled != 0, slot.core.signals, {}};
    for (const EventHolder& h : slot.holders)
      if (h.handles) info.holders.push_back({h.pid, h.handles});
    events.push_back(std::move(info));
  }
  // Sorted by wide-character comparison of the names.
  std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return events;
}

void drop_holder(EventTable& table, int index) {
  // An out-of-range index or a free slot is ignored.
  if (index < 0 || index >= kEventSlots) return;
  EventSlot& slot = table.slots[index];
  if (!slot.in_use) return;
  int32_t pid = getpid();
  uint64_t start = own_start_time();
  for (EventHolder& h : slot.holders) {
    if (h.handles && h.pid == pid && h.start_time == start) {
      if (--h.handles == 0) h = EventHolder{};
      break;
    }
  }
  // The slot is freed once no holder remains, even when no entry of this process was found.
  if (!has_holders(slot)) free_slot(slot);
}

}  // namespace kernel::detail
