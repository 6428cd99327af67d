/*
 * Serves the SCM calls from a table that pairs each control code with the output size it needs, a
 * function applying it to the shared state, and an optional notice. handle() looks the code up and
 * refuses unknown codes and too-small output buffers before touching any state. It then applies
 * the call under the mutex and passes any notice to the listener copied out under that lock.
 * state() and set_gm_switch() take the same mutex, so the slot switch can be read or pressed while
 * clients call in.
 */
#include "scm_device.h"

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
    {IOCTL_SCM_LED_ON, 0, [](ScmState& s, kernel::DeviceReply&) { s.led = true; }, std::nullopt},
    {IOCTL_SCM_LED_OFF, 0, [](ScmState& s, kernel::DeviceReply&) { s.led = false; }, std::nullopt},
    {IOCTL_SCM_BT_ON, 0, [](ScmState& s, kernel::DeviceReply&) { s.bt_power = true; },
     ScmNotice::bt_power_on},
    {IOCTL_SCM_BT_RESET, 0, [](ScmState& s, kernel::DeviceReply&) { ++s.bt_resets; },
     ScmNotice::bt_reset},
    {IOCTL_SCM_GM_STATUS, SCM_GM_STATUS_SIZE,
     [](ScmState& s, kernel::DeviceReply& r) { r.output.assign(SCM_GM_STATUS_SIZE, s.gm_switch); }, std::nullopt},
    {IOCTL_SCM_BP_ON, 0, [](ScmState& s, kernel::DeviceReply&) { s.bp_connector = true; },
     ScmNotice::bp_on},
    {IOCTL_SCM_BP_OFF, 0, [](ScmState& s, kernel::DeviceReply&) { s.bp_connector = false; },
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
  // Checked before apply, so a refused call leaves the state unchanged.
  if (request.out_capacity < call->out_size) {
    reply.status = ERROR_INSUFFICIENT_BUFFER;
    return reply;
  }
  Listener listener;
  {
    std::lock_guard lock(mutex_);
    call->apply(state_, reply);
    if (call->notice) listener = listener_;
  }
  // Called outside the lock, so the listener may itself call state() or set_listener() without
  // deadlocking on the mutex.
  if (listener) listener(*call->notice);
  return reply;
}

ScmState ScmDriver::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void ScmDriver::set_gm_switch(bool pressed) {
  std::lock_guard lock(mutex_);
  state_.gm_switch = pressed ? 1 : 0;
}

}  // namespace sim
