#include "driver_events.h"

namespace sim {

DriverEvents::DriverEvents(bool create) {
  if (!create) return;
  for (size_t i = 0; i < DRIVER_EVENT_COUNT; ++i)
    handles_[i] = CreateEvent(nullptr, FALSE, FALSE, kDriverEventNames[i]);
}

DriverEvents::~DriverEvents() {
  for (HANDLE h : handles_)
    if (h) CloseHandle(h);
}

bool DriverEvents::signal(std::wstring_view name) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < DRIVER_EVENT_COUNT; ++i) {
    if (name != kDriverEventNames[i]) continue;
    // Keep an event that a program created, so that it outlives that program.
    if (!handles_[i]) handles_[i] = OpenEvent(EVENT_ALL_ACCESS, FALSE, kDriverEventNames[i]);
    return handles_[i] && SetEvent(handles_[i]);
  }
  return false;
}

}  // namespace sim
