// Front and volume keys: "RMSG_SYSTEM" with SYSMSG_KEYDOWN and the key's code,
// posted to the top-level windows of the programs running on the terminal.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "reply.h"

namespace termsim {

// lParam of a key by its name ("home", "volume-up" ...).
std::optional<long> key_code(const std::string& name);

Reply post_key(const std::filesystem::path& root, const std::string& name);

}  // namespace termsim
