// Waits on one or several objects.
//
// A single wait sleeps on the object's own word. A wait on several objects sleeps
// on the word of one wait domain: the domain of the named events among them, or
// this process's domain. Signals of this process's objects bump every domain that a
// multi-object wait of this process sleeps on; named events bump their segment's
// domain while anyone, in any process, waits there. Objects without a word are
// polled.
#include <poll.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "futex.h"
#include "kernel/clock.h"
#include "kernel/object.h"
#include "no_destroy.h"
#include "winbase.h"

namespace kernel {
namespace {

using steady = clock::steady;

// How long a wait that must also poll sleeps between looks.
constexpr auto kPollSlice = std::chrono::milliseconds(2);
// Upper bound of one poll() on a descriptor, after which the object is asked again.
constexpr auto kFdSlice = std::chrono::milliseconds(200);

struct MultiWaitRegistry {
  std::atomic<uint32_t> count{0};
  std::mutex mutex;
  std::vector<WaitDomain*> domains;  // one entry per waiting thread
  WaitDomain local;
};

MultiWaitRegistry& registry() {
  static detail::NoDestroy<MultiWaitRegistry> instance;
  return instance.get();
}

// Registers a multi-object wait with its domain for as long as it sleeps there.
class DomainRegistration {
 public:
  explicit DomainRegistration(WaitDomain* domain) : domain_(domain) {
    MultiWaitRegistry& r = registry();
    {
      std::lock_guard lock(r.mutex);
      r.domains.push_back(domain_);
    }
    r.count.fetch_add(1, std::memory_order_seq_cst);
    domain_->waiters.fetch_add(1, std::memory_order_seq_cst);
  }
  ~DomainRegistration() {
    MultiWaitRegistry& r = registry();
    domain_->waiters.fetch_sub(1, std::memory_order_seq_cst);
    r.count.fetch_sub(1, std::memory_order_seq_cst);
    std::lock_guard lock(r.mutex);
    auto it = std::find(r.domains.begin(), r.domains.end(), domain_);
    if (it != r.domains.end()) r.domains.erase(it);
  }
  DomainRegistration(const DomainRegistration&) = delete;
  DomainRegistration& operator=(const DomainRegistration&) = delete;

 private:
  WaitDomain* domain_;
};

steady::time_point earlier(steady::time_point a, steady::time_point b) { return a < b ? a : b; }

// One polled object: ask it, then sleep on its descriptor or for a slice.
DWORD wait_polled(Waitable* object, WaitTicket& ticket, steady::time_point deadline) {
  for (;;) {
    if (object->try_acquire(ticket)) return WAIT_OBJECT_0;
    auto now = steady::now();
    if (now >= deadline) return WAIT_TIMEOUT;
    int fd = object->poll_fd();
    if (fd < 0) {
      std::this_thread::sleep_until(earlier(deadline, now + kPollSlice));
      continue;
    }
    auto until = earlier(deadline, now + kFdSlice);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
    timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd p{fd, POLLIN, 0};
    int ready = ppoll(&p, 1, &timeout, nullptr);
    if (ready > 0) {
      if (object->try_acquire(ticket)) return WAIT_OBJECT_0;
      // A descriptor that stays readable while the object says no must not spin.
      std::this_thread::sleep_until(earlier(deadline, steady::now() + kPollSlice));
    }
  }
}

DWORD wait_single(Waitable* object, WaitTicket& ticket, steady::time_point deadline) {
  std::atomic<uint32_t>* word = object->wait_word();
  if (!word) return wait_polled(object, ticket, deadline);
  for (;;) {
    uint32_t seen = word->load(std::memory_order_seq_cst);
    if (object->try_acquire(ticket)) return WAIT_OBJECT_0;
    if (steady::now() >= deadline) return WAIT_TIMEOUT;
    detail::futex_wait(word, seen, deadline);
  }
}

DWORD wait_several(Waitable* const* objects, DWORD count, WaitTicket* tickets,
                   steady::time_point deadline) {
  WaitDomain* domain = nullptr;
  bool slices = false;  // some object cannot wake the domain's sleepers
  for (DWORD i = 0; i < count; ++i) {
    if (!objects[i]->wait_word()) slices = true;
    WaitDomain* d = objects[i]->wait_domain();
    if (!d) continue;
    if (!domain)
      domain = d;
    else if (d != domain)
      slices = true;
  }
  if (!domain) domain = &registry().local;
  DomainRegistration registration(domain);
  for (;;) {
    uint32_t seen = domain->word.load(std::memory_order_seq_cst);
    for (DWORD i = 0; i < count; ++i)
      if (objects[i]->try_acquire(tickets[i])) return WAIT_OBJECT_0 + i;
    auto now = steady::now();
    if (now >= deadline) return WAIT_TIMEOUT;
    detail::futex_wait(&domain->word, seen, slices ? earlier(deadline, now + kPollSlice) : deadline);
  }
}

}  // namespace

void notify_signalled(std::atomic<uint32_t>* word) {
  detail::bump_and_wake(word);
  MultiWaitRegistry& r = registry();
  if (r.count.load(std::memory_order_seq_cst) == 0) return;
  std::lock_guard lock(r.mutex);
  for (WaitDomain* domain : r.domains) detail::bump_and_wake(&domain->word);
}

DWORD wait_any(Waitable* const* objects, DWORD count, DWORD milliseconds) {
  if (!objects || count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  steady::time_point deadline = clock::deadline(milliseconds);
  std::array<WaitTicket, MAXIMUM_WAIT_OBJECTS> tickets{};
  for (DWORD i = 0; i < count; ++i) objects[i]->enlist(tickets[i]);
  DWORD result = count == 1 ? wait_single(objects[0], tickets[0], deadline)
                            : wait_several(objects, count, tickets.data(), deadline);
  for (DWORD i = 0; i < count; ++i) objects[i]->delist(tickets[i]);
  return result;
}

}  // namespace kernel

namespace {

// The objects behind handles, kept alive for the wait; false for a bad handle.
bool waitables_of(const HANDLE* handles, DWORD count, std::vector<std::shared_ptr<kernel::Object>>& held,
                  std::vector<kernel::Waitable*>& waitables) {
  for (DWORD i = 0; i < count; ++i) {
    std::shared_ptr<kernel::Object> object = kernel::lookup_handle(handles[i]);
    kernel::Waitable* waitable = object ? object->waitable() : nullptr;
    if (!waitable) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    held.push_back(std::move(object));
    waitables.push_back(waitable);
  }
  return true;
}

}  // namespace

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  // The terminal's platform does not wait for all objects at once.
  if (bWaitAll || !lpHandles || nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<kernel::Object>> held;
  std::vector<kernel::Waitable*> waitables;
  if (!waitables_of(lpHandles, nCount, held, waitables)) return WAIT_FAILED;
  return kernel::wait_any(waitables.data(), nCount, dwMilliseconds);
}
