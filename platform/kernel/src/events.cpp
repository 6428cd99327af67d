// Events: unnamed ones in process memory, named ones in the root's shared segment.
#include <cwchar>
#include <memory>
#include <mutex>

#include "event_table.h"
#include "futex.h"
#include "kernel/events.h"
#include "kernel/paths.h"
#include "kernel/shared.h"
#include "kernel/text.h"
#include "no_destroy.h"
#include "winbase.h"

namespace kernel {
namespace {

using detail::EventCore;

// Base of both event kinds. Each Waitable call takes the subclass's lock, runs one core_ function
// on the subclass's EventCore and releases the lock. Subclasses supply where the core lives, the
// lock and the wake-up.
class Event : public Object, public Waitable {
 public:
  Waitable* waitable() override { return this; }

  void enlist(WaitTicket& t) override {
    lock();
    detail::core_enlist(core(), t);
    unlock();
  }
  void delist(WaitTicket& t) override {
    // Ticket number 0 means not enlisted or already spent, so the lock is skipped.
    if (t.number == 0) return;
    lock();
    detail::core_delist(core(), t);
    unlock();
  }
  bool try_acquire(WaitTicket& t) override {
    lock();
    bool pass = detail::core_try_acquire(core(), t);
    unlock();
    return pass;
  }
  // Points into the core, so for a named event the word lies in the shared segment.
  std::atomic<uint32_t>* wait_word() override { return &core().word; }

  int waiters() {
    lock();
    int count = static_cast<int>(core().waiters);
    unlock();
    return count;
  }

  // Changes the state under the lock, then wakes the waiters.
  template <class Change>
  void change(Change&& apply, bool wakes) {
    // apply runs under the lock, and wake runs after unlock, so woken waiters can take the lock at
    // once. wakes is false when nothing new can pass.
    lock();
    apply(core());
    unlock();
    if (wakes) wake();
  }

 protected:
  virtual EventCore& core() = 0;
  virtual void lock() = 0;
  virtual void unlock() = 0;
  virtual void wake() = 0;
};

// The core lives in process memory, guarded by a process-local mutex.
class LocalEvent final : public Event {
 public:
  LocalEvent(bool manual, bool initial) { detail::core_init(core_, manual, initial); }

 protected:
  EventCore& core() override { return core_; }
  void lock() override { mutex_.lock(); }
  void unlock() override { mutex_.unlock(); }
  void wake() override { notify_signalled(&core_.word); }

 private:
  std::mutex mutex_;
  EventCore core_{};
};

class NamedEvent final : public Event {
 public:
  // Keeps the segment's shared_ptr, so the mapping stays alive as long as table_ is used.
  NamedEvent(std::shared_ptr<SharedSegment> segment, int slot)
      : segment_(std::move(segment)), table_(static_cast<detail::EventTable*>(segment_->data())), slot_(slot) {}
  // Drops this process's handle count under the segment lock. When the last holder goes, the slot
  // is freed.
  ~NamedEvent() override {
    segment_->lock();
    detail::drop_holder(*table_, slot_);
    segment_->unlock();
  }
  WaitDomain* wait_domain() override { return &table_->domain; }

 protected:
  EventCore& core() override { return table_->slots[slot_].core; }
  void lock() override { segment_->lock(); }
  void unlock() override { segment_->unlock(); }
  void wake() override {
    // The event's word is always bumped. The domain's word is bumped only when the domain counts
    // waiters, sparing a wake otherwise.
    detail::bump_and_wake(&core().word);
    if (table_->domain.waiters.load(std::memory_order_seq_cst) != 0) detail::bump_and_wake(&table_->domain.word);
  }

 private:
  std::shared_ptr<SharedSegment> segment_;
  detail::EventTable* table_;
  int slot_;
};

// One segment per run folder. It is reopened when run_folder() changes.
struct SegmentCache {
  std::mutex mutex;
  std::string run_folder;
  std::shared_ptr<SharedSegment> segment;
};

SegmentCache& segment_cache() {
  static detail::NoDestroy<SegmentCache> instance;
  return instance.get();
}

// Validates an event name; null or empty names an unnamed event.
bool name_ok(LPCWSTR name) {
  // Names longer than MAX_PATH are refused. MAX_PATH characters plus the terminator fit the slot's
  // name array.
  if (name && std::wcslen(name) > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

HANDLE open_or_create(LPCWSTR name, bool create, bool manual, bool initial) {
  // Returns null with the segment's error already set as last error.
  std::shared_ptr<SharedSegment> segment = named_event_segment();
  if (!segment) return nullptr;
  // The segment lock covers only the table lookup. NamedEvent is built after unlock.
  segment->lock();
  detail::NamedOpen opened = detail::open_named(*static_cast<detail::EventTable*>(segment->data()), name,
                                                create, manual, initial);
  segment->unlock();
  if (opened.slot < 0) {
    SetLastError(opened.error);
    return nullptr;
  }
  HANDLE handle = insert_handle(std::make_shared<NamedEvent>(std::move(segment), opened.slot));
  // ERROR_ALREADY_EXISTS only for a create that found the name already in the table.
  SetLastError(opened.existed && create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

template <class Change>
BOOL change_event(HANDLE handle, Change&& apply, bool wakes) {
  // Handles that are missing or not events fail with ERROR_INVALID_HANDLE.
  std::shared_ptr<Event> event = lookup_as<Event>(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->change(apply, wakes);
  return TRUE;
}

}  // namespace

int event_waiter_count(HANDLE handle) {
  std::shared_ptr<Event> event = lookup_as<Event>(handle);
  // -1 tells a non-event handle apart from an event with no waiters.
  return event ? event->waiters() : -1;
}

std::vector<NamedEventInfo> list_named_events(std::wstring_view prefix) {
  std::shared_ptr<SharedSegment> segment = named_event_segment();
  if (!segment) return {};
  segment->lock();
  std::vector<NamedEventInfo> events = detail::list_named(*static_cast<detail::EventTable*>(segment->data()), prefix);
  segment->unlock();
  return events;
}

// One tab-separated line. For example: name, auto, unsignalled, signals=3, holders=120:2,340:1,
// with holders given as pid:handles.
std::string format_named_event(const NamedEventInfo& event) {
  std::string line = to_utf8(event.name);
  line += event.manual ? "\tmanual" : "\tauto";
  line += event.signalled ? "\tsignalled" : "\tunsignalled";
  line += "\tsignals=" + std::to_string(event.signal_count) + "\tholders=";
  for (size_t i = 0; i < event.holders.size(); ++i) {
    if (i) line += ',';
    line += std::to_string(event.holders[i].first) + ':' + std::to_string(event.holders[i].second);
  }
  return line;
}

std::shared_ptr<SharedSegment> named_event_segment() {
  SegmentCache& cache = segment_cache();
  // The run folder is read before taking the cache lock. A different folder makes a new segment
  // replace the cached one.
  std::string folder = run_folder();
  std::lock_guard lock(cache.mutex);
  if (!cache.segment || folder != cache.run_folder) {
    auto segment = std::make_shared<SharedSegment>("events", sizeof(detail::EventTable));
    // On failure the cache keeps its previous segment and folder.
    if (!segment->valid()) {
      SetLastError(segment->error());
      return nullptr;
    }
    cache.segment = std::move(segment);
    cache.run_folder = folder;
  }
  return cache.segment;
}

}  // namespace kernel

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  if (!kernel::name_ok(lpName)) return nullptr;
  // A null or empty name gives an unnamed event local to this process, with no shared segment.
  if (!lpName || !*lpName) {
    HANDLE handle = kernel::insert_handle(std::make_shared<kernel::LocalEvent>(bManualReset, bInitialState));
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  return kernel::open_or_create(lpName, true, bManualReset, bInitialState);
}

HANDLE OpenEvent(DWORD, BOOL, LPCWSTR lpName) {
  if (!lpName || !*lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!kernel::name_ok(lpName)) return nullptr;
  // Opening reports the event as existing, as a create of an existing name does.
  HANDLE event = kernel::open_or_create(lpName, false, false, false);
  if (event) SetLastError(ERROR_ALREADY_EXISTS);
  return event;
}

// Sets signalled and counts a signal, then wakes.
BOOL SetEvent(HANDLE hEvent) { return kernel::change_event(hEvent, kernel::detail::core_set, true); }

// No wake: a reset only stops waiters from passing.
BOOL ResetEvent(HANDLE hEvent) { return kernel::change_event(hEvent, kernel::detail::core_reset, false); }

// The pulse releases or grants to tickets enlisted so far, leaves the event unsignalled, then
// wakes.
BOOL PulseEvent(HANDLE hEvent) { return kernel::change_event(hEvent, kernel::detail::core_pulse, true); }
