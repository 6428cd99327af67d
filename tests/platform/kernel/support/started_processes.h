// Clean-up for tests that start programs of a terminal root with CreateProcess.
#pragma once

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wintypes.h"

namespace testing_support {

// Kills those of the processes that still run a program under root; a pid
// that now names some other program is left alone.
inline void kill_started_under(const std::filesystem::path& root, const std::vector<DWORD>& pids) {
  const std::string prefix = std::filesystem::canonical(root).string() + "/";
  for (DWORD pid : pids) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (args.compare(0, prefix.size(), prefix) == 0) kill(static_cast<pid_t>(pid), SIGKILL);
  }
}

}  // namespace testing_support
