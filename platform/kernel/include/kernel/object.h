// Kernel objects behind handles, for the platform's own areas (comm, user, media).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "../wintypes.h"

namespace kernel {

class Waitable;

// Base of every object a HANDLE names. A handle names exactly one object; the
// object lives while a handle or a running call holds it.
class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;

  // Called by CloseHandle before the handle is dropped: end pending waits, reads
  // and writes on this object in other threads.
  virtual void on_close() {}

  // Waitable objects (events, threads, processes) return themselves.
  virtual Waitable* waitable() { return nullptr; }

  // File-like objects override these; the defaults fail with ERROR_INVALID_HANDLE.
  virtual BOOL read(LPVOID buffer, DWORD size, LPDWORD done);
  virtual BOOL write(LPCVOID buffer, DWORD size, LPDWORD done);
  virtual DWORD seek(LONG distance, PLONG distance_high, DWORD method);
  virtual DWORD size(LPDWORD size_high);
  virtual BOOL flush();
  virtual BOOL io_control(DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                          LPDWORD returned);
};

// The one handle table of the process. Handles are never 0 nor INVALID_HANDLE_VALUE
// and are not reused, so a stale handle is refused rather than taken for another.
HANDLE insert_handle(std::shared_ptr<Object> object);
std::shared_ptr<Object> lookup_handle(HANDLE handle);  // null (and ERROR_INVALID_HANDLE) if bogus

template <class T>
std::shared_ptr<T> lookup_as(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(lookup_handle(handle));
}

// How a wait sees an object. A waiter enlists with a ticket, tries to acquire
// (which consumes the signal of an auto-reset object), and sleeps on the object's
// futex word; every signal of the object bumps that word through notify_signalled().
struct WaitTicket {
  uint64_t number = 0;  // handed out by enlist(); orders waiters for pulses; 0: not enlisted
};

// Where waits on several objects sleep: one word that signals bump while such
// waiters are registered. Objects of this process share one domain (the default);
// named events share the domain of their shared segment.
struct WaitDomain {
  std::atomic<uint32_t> word{0};
  std::atomic<uint32_t> waiters{0};
};

class Waitable {
 public:
  virtual ~Waitable() = default;
  virtual void enlist(WaitTicket&) {}
  // Leave a wait that did not acquire the object; a no-op for a spent ticket.
  virtual void delist(WaitTicket&) {}
  // True when the wait is satisfied now; consumes an auto-reset signal. A
  // successful acquire also spends the ticket (delist is then not needed).
  virtual bool try_acquire(WaitTicket&) = 0;
  // The futex word bumped at every change, or null when the object must be polled
  // (then poll_fd() may give a descriptor that becomes readable at the change).
  virtual std::atomic<uint32_t>* wait_word() = 0;
  virtual int poll_fd() { return -1; }
  // Null for objects of this process, whose signals go through notify_signalled().
  virtual WaitDomain* wait_domain() { return nullptr; }
};

// Bump a wait word and wake its sleepers, and the sleepers of multi-object waits.
// For objects of this process; call it after the object's state has changed.
void notify_signalled(std::atomic<uint32_t>* word);

// Wait on several waitables (any one, the earliest index when several are
// signalled), with a timeout on the terminal clock. count is 1 to
// MAXIMUM_WAIT_OBJECTS. Returns WAIT_OBJECT_0 + index or WAIT_TIMEOUT.
DWORD wait_any(Waitable* const* objects, DWORD count, DWORD milliseconds);

// Threads, of any process, now waiting on an event; -1 when the handle is not an
// event. For tests and diagnostics.
int event_waiter_count(HANDLE event);

}  // namespace kernel
