// The named events of the current terminal root, as a listing for tools and tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kernel {

struct NamedEventInfo {
  std::wstring name;
  bool manual = false;
  bool signalled = false;
  uint64_t signal_count = 0;  // SetEvent and PulseEvent calls since the event was created
  std::vector<std::pair<int, uint32_t>> holders;  // pid, handles
};

// The events whose names begin with prefix, sorted by name. Holders that died are
// forgotten first, as an open does, so an event nobody holds is not listed.
std::vector<NamedEventInfo> list_named_events(std::wstring_view prefix = {});

// One line: name, auto|manual, signalled|unsignalled, signals=N,
// holders=PID:HANDLES[,...], tab-separated, no line end.
std::string format_named_event(const NamedEventInfo& event);

}  // namespace kernel
