// The simulated terminal's device behind "SCM1:", serving the calls of
// ScmDriver.h: LED, Bluetooth module power and reset, glucose-meter slot switch
// and blood-pressure meter connector.
#pragma once

#include <functional>
#include <mutex>

#include "ScmDriver.h"
#include "kernel/device.h"

namespace sim {

struct ScmState {
  bool led = false;
  bool bt_power = false;
  DWORD bt_resets = 0;
  BYTE gm_switch = 0;
  bool bp_connector = false;
};

// What the driver tells the rest of the terminal after a call changed something
// outside itself (the Bluetooth module restarts, the meter connector switches).
enum class ScmNotice { bt_power_on, bt_reset, bp_on, bp_off };

class ScmDriver {
 public:
  using Listener = std::function<void(ScmNotice)>;

  // The listener runs after the reply's state change, outside the driver's lock.
  void set_listener(Listener listener);

  kernel::DeviceReply handle(const kernel::DeviceRequest& request);

  ScmState state() const;
  void set_gm_switch(bool pressed);

 private:
  mutable std::mutex mutex_;
  ScmState state_;
  Listener listener_;
};

}  // namespace sim
