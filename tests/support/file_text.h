// A whole file of the host as it is on disk: "" (no bytes) when it cannot be read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
  const std::string text = file_text(path);
  return {text.begin(), text.end()};
}

}  // namespace testing_support
