// The named events the platform's drivers signal. All auto-reset.
#pragma once

#include <array>
#include <mutex>
#include <string_view>

#include "wintypes.h"

namespace sim {

inline constexpr std::array<const wchar_t*, 5> kDriverEventNames{
    L"GMChangeEvent", L"SMSWChangeEvent", L"ACOnEvent", L"ACOffEvent", L"BatteryWarningEvent"};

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
  std::array<HANDLE, kDriverEventNames.size()> handles_{};
};

}  // namespace sim
