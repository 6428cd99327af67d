// What /proc tells about a process.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "wintypes.h"

namespace kernel::detail {

struct ProcStat {
  char state = '?';
  pid_t parent = 0;
  DWORD threads = 0;
  int exit_code = 0;  // wait status of a process that has ended (zombie)
};

// A whole file of /proc; empty when it cannot be read, as when its process
// ended between the open and the read (ESRCH).
std::string read_proc_file(const std::string& path);
std::optional<ProcStat> read_proc_stat(pid_t pid);
// The process's arguments; empty for a kernel thread or a process not readable.
std::vector<std::string> read_proc_cmdline(pid_t pid);
// True when the process runs on this terminal root: this process itself, or
// one whose environment's TERMINAL_ROOT names our root.
bool belongs_to_terminal(pid_t pid);
// The processes that /proc lists, in ascending order.
std::vector<pid_t> list_pids();

}  // namespace kernel::detail
