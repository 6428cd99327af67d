// The named events the platform's drivers signal (kDriverEventNames). All auto-reset.
#pragma once

#include <array>
#include <mutex>
#include <string_view>

#include "ScmDriver.h"

namespace sim {

class DriverEvents {
 public:
  // create: make the five events now, auto-reset and unsignalled. Otherwise an
  // event is only signalled once some program has created it.
  explicit DriverEvents(bool create);
  ~DriverEvents();
  DriverEvents(const DriverEvents&) = delete;
  DriverEvents& operator=(const DriverEvents&) = delete;

  // Signals one of the five; false when it does not exist.
  bool signal(std::wstring_view name);

 private:
  std::mutex mutex_;
  std::array<HANDLE, DRIVER_EVENT_COUNT> handles_{};
};

}  // namespace sim
