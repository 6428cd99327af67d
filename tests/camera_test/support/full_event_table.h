// Every named event of the terminal root taken while the object lives, so that a
// create of a new name fails.
#pragma once

#include <string>
#include <vector>

#include "winbase.h"

namespace camera_test_support {

class FullEventTable {
 public:
  FullEventTable() {
    for (int i = 0; i < 4096; ++i) {
      HANDLE event = CreateEvent(nullptr, FALSE, FALSE, (L"FILLER_" + std::to_wstring(i)).c_str());
      if (!event) break;
      held_.push_back(event);
    }
  }
  ~FullEventTable() {
    for (HANDLE event : held_) CloseHandle(event);
  }
  FullEventTable(const FullEventTable&) = delete;
  FullEventTable& operator=(const FullEventTable&) = delete;

  // Whether a new name can no longer be created.
  bool full() const {
    HANDLE probe = CreateEvent(nullptr, FALSE, FALSE, L"FILLER_PROBE");
    if (probe) CloseHandle(probe);
    return !held_.empty() && !probe;
  }

 private:
  std::vector<HANDLE> held_;
};

}  // namespace camera_test_support
