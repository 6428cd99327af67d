/*
 * Implements the SCM device as a table of calls: each entry holds a control code, the output bytes
 * it writes, a function updating ScmState or the reply, and the notice it raises, if any. handle()
 * finds the entry, rejects an unknown code with ERROR_INVALID_PARAMETER and an output buffer below
 * the entry's size with ERROR_INSUFFICIENT_BUFFER, then applies it under the mutex. The listener
 * is copied inside the lock and called after it, and state() and set_gm_switch() share the same
 * mutex.
 */
#include "scm_driver.h"

#include <array>
#include <optional>

#include "winerror.h"

namespace sim {

namespace {

struct ScmCall {
  DWORD code;
  DWORD out_size;  // bytes the call writes; the caller's buffer must hold them
  void (*apply)(ScmState&, kernel::DeviceReply&);
  std::optional<ScmNotice> notice;
};

// Inputs of every code carry no meaning (the LED calls come with size 0 or 1), so
// any input size is taken and nothing of it is read.
constexpr std::array<ScmCall, 7> kCalls{{
    {scm_code::led_on, 0, [](ScmState& s, kernel::DeviceReply&) { s.led = true; }, std::nullopt},
    {scm_code::led_off, 0, [](ScmState& s, kernel::DeviceReply&) { s.led = false; }, std::nullopt},
    {scm_code::bt_on, 0, [](ScmState& s, kernel::DeviceReply&) { s.bt_power = true; },
     ScmNotice::bt_power_on},
    {scm_code::bt_reset, 0, [](ScmState& s, kernel::DeviceReply&) { ++s.bt_resets; },
     ScmNotice::bt_reset},
    {scm_code::gm_status, 1,
     [](ScmState& s, kernel::DeviceReply& r) { r.output.assign(1, s.gm_switch); }, std::nullopt},
    {scm_code::bp_on, 0, [](ScmState& s, kernel::DeviceReply&) { s.bp_connector = true; },
     ScmNotice::bp_on},
    {scm_code::bp_off, 0, [](ScmState& s, kernel::DeviceReply&) { s.bp_connector = false; },
     ScmNotice::bp_off},
}};

}  // namespace

void ScmDriver::set_listener(Listener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

kernel::DeviceReply ScmDriver::handle(const kernel::DeviceRequest& request) {
  kernel::DeviceReply reply;
  const ScmCall* call = nullptr;
  for (const auto& c : kCalls)
    if (c.code == request.code) call = &c;
  if (!call) {
    reply.status = ERROR_INVALID_PARAMETER;
    return reply;
  }
  if (request.out_capacity < call->out_size) {
    reply.status = ERROR_INSUFFICIENT_BUFFER;
    return reply;
  }
  Listener listener;
  {
    std::lock_guard lock(mutex_);
    call->apply(state_, reply);
    // Only calls with a notice copy the listener, so the LED and status calls never reach it.
    if (call->notice) listener = listener_;
  }
  if (listener) listener(*call->notice);
  return reply;
}

ScmState ScmDriver::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void ScmDriver::set_gm_switch(bool pressed) {
  std::lock_guard lock(mutex_);
  // The gm_status call returns this as its single byte: 1 when pressed, 0 otherwise.
  state_.gm_switch = pressed ? 1 : 0;
}

}  // namespace sim
