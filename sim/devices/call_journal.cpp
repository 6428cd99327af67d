/*
 * Records each device control call with its time since construction in a deque guarded by a mutex.
 * calls() copies a snapshot under the lock, and format() renders that snapshot as text.
 */
#include "call_journal.h"

#include <cstdio>

namespace sim {

CallJournal::CallJournal() : start_(std::chrono::steady_clock::now()) {}

void CallJournal::record(const kernel::DeviceRequest& request, const kernel::DeviceReply& reply) {
  // The entry is built before the lock is taken, so only the push and the trim run under the
  // mutex.
  DriverCall call{std::chrono::steady_clock::now() - start_, request.code, request.input, reply.status};
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  // Once the cap is passed, each new call evicts exactly the oldest one.
  if (calls_.size() > kMaxCalls) calls_.pop_front();
}

std::vector<DriverCall> CallJournal::calls() const {
  std::lock_guard lock(mutex_);
  return {calls_.begin(), calls_.end()};
}

std::string CallJournal::format(int code_digits) const {
  std::string out;
  char field[64];
  // Works on the copy from calls(), so the mutex is not held while strings are built.
  for (const DriverCall& call : calls()) {
    double seconds = std::chrono::duration<double>(call.at).count();
    std::snprintf(field, sizeof field, "%.3f 0x%0*X in=%zu ", seconds, code_digits, static_cast<unsigned>(call.code),
                  call.input.size());
    out += field;
    if (call.input.empty()) out += '-';
    for (BYTE b : call.input) {
      std::snprintf(field, sizeof field, "%02X", b);
      out += field;
    }
    std::snprintf(field, sizeof field, " status=%u\n", static_cast<unsigned>(call.status));
    out += field;
  }
  return out;
}

}  // namespace sim
