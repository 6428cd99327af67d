// A terminal root for the menu's in-process tests: programs installed under
// their terminal names, started and listed, and everything started ended again.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_root.h"
#include "windows.h"

namespace menu_testing {

class MenuFixture : public ::testing::Test {
 protected:
  MenuFixture();
  ~MenuFixture() override;

  // Installs the stand-in program at a terminal path such as L"\\Windows\\Dovrane.exe".
  void install(const std::wstring& platform_path);
  // Starts an installed program; the process handle (the test closes it), or null.
  HANDLE start(const std::wstring& platform_path, DWORD* pid = nullptr);

  // Executable names of this root's processes, other than the test itself.
  static std::vector<std::wstring> running();
  static size_t count_running(const std::wstring& name);
  // Waits (bounded) until count_running(name) == count.
  static bool wait_running(const std::wstring& name, size_t count);
  // Whether the process has ended, waiting at most a bounded time for it.
  static bool ended(HANDLE process);
  // The lines the stand-in noted for its starts under that executable name.
  std::vector<std::string> starts(const std::string& name) const;
  // Waits (bounded) until that many starts are noted.
  bool wait_starts(const std::string& name, size_t count) const;

  const std::filesystem::path& root() const { return root_.path(); }

 private:
  testing_support::TempRoot root_;
  std::string saved_scale_;
  bool had_scale_ = false;
};

}  // namespace menu_testing
