// `termsim up`: prepares the root and starts the terminal as a background daemon.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace termsim {

int up(const std::filesystem::path& root, const std::vector<std::string>& words);

}  // namespace termsim
