// A fresh terminal root for one test: a temporary folder that TERMINAL_ROOT names
// while the fixture lives, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kernel/paths.h"

namespace testing_support {

class TempRoot {
 public:
  // The folder's name is `name` and a unique end.
  explicit TempRoot(const std::string& name = "termroot") {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    std::filesystem::create_directories(path_ / "dev");
    std::filesystem::create_directories(path_ / "run");
    const char* old = std::getenv("TERMINAL_ROOT");
    if (old) saved_ = old, had_saved_ = true;
    setenv("TERMINAL_ROOT", path_.c_str(), 1);
    kernel::reset_terminal_root();
  }
  ~TempRoot() {
    if (had_saved_)
      setenv("TERMINAL_ROOT", saved_.c_str(), 1);
    else
      unsetenv("TERMINAL_ROOT");
    kernel::reset_terminal_root();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string saved_;
  bool had_saved_ = false;
};

}  // namespace testing_support
