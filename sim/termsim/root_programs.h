// The programs that run from a terminal root: every process of this user whose
// executable lies inside the root (the suite's programs and the stand-ins
// installed there), however it was started.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace termsim {

std::vector<pid_t> root_programs(const std::filesystem::path& root);

}  // namespace termsim
