// Clean-up for tests that start programs of a terminal root with CreateProcess.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "wintypes.h"

namespace testing_support {

// Kills those of the processes that still run a program under root; a pid
// that now names some other program is left alone.
// The command line of a process; empty once it has ended (a read of a dead
// process's file fails with ESRCH, which a stream would throw from).
inline std::string command_line_of(DWORD pid) {
  std::string args;
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return args;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) args.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  return args;
}

inline void kill_started_under(const std::filesystem::path& root, const std::vector<DWORD>& pids) {
  const std::string prefix = std::filesystem::canonical(root).string() + "/";
  for (DWORD pid : pids) {
    const std::string args = command_line_of(pid);
    if (args.compare(0, prefix.size(), prefix) == 0) kill(static_cast<pid_t>(pid), SIGKILL);
  }
}

}  // namespace testing_support
