// A terminal root of the harness's own for the whole run: a temporary folder
// that TERMINAL_ROOT names, removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "kernel/paths.h"

namespace fuzzing {

class FuzzRoot {
 public:
  FuzzRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzzroot-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = std::filesystem::canonical(pattern);
    std::filesystem::create_directories(path_ / "dev");
    std::filesystem::create_directories(path_ / "run");
    setenv("TERMINAL_ROOT", path_.c_str(), 1);
    kernel::reset_terminal_root();
  }
  ~FuzzRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  FuzzRoot(const FuzzRoot&) = delete;
  FuzzRoot& operator=(const FuzzRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace fuzzing
