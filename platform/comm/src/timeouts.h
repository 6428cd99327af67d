// What the five COMMTIMEOUTS fields mean for one ReadFile or WriteFile call.
#pragma once

#include <optional>

#include "wincomm.h"

namespace comm {

struct ReadPlan {
  bool at_once = false;          // return with what is queued, never wait
  bool on_first_bytes = false;   // return as soon as any byte is there
  std::optional<DWORD> total;    // platform ms for the whole call
  std::optional<DWORD> interval; // platform ms between bytes, once one has come
};

struct WritePlan {
  std::optional<DWORD> total;    // platform ms for the whole call; none: wait for all
};

ReadPlan plan_read(const COMMTIMEOUTS& t, DWORD bytes);
WritePlan plan_write(const COMMTIMEOUTS& t, DWORD bytes);

}  // namespace comm
