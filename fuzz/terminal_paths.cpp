// Platform paths mapped onto the terminal root: whatever the path, a mapping that
// succeeds names a place inside the root, through links included.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fuzz_check.h"
#include "fuzz_root.h"
#include "kernel/paths.h"
#include "kernel/text.h"
#include "winbase.h"

namespace fs = std::filesystem;

namespace {

fuzzing::FuzzRoot* g_root;

bool inside(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::string real(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> r(::realpath(path.c_str(), nullptr), &std::free);
  return r ? std::string(r.get()) : std::string();
}

// The input as a platform path: UTF-8 text, or (first byte odd) raw UTF-16 units.
std::wstring platform_path(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  if ((data[0] & 1) == 0) return kernel::from_utf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  std::wstring text;
  for (size_t i = 1; i + 1 < size; i += 2) text += static_cast<wchar_t>(data[i] | data[i + 1] << 8);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static fuzzing::FuzzRoot root;
  g_root = &root;
  const fs::path& r = root.path();
  fs::create_directories(r / "Settings");
  fs::create_directories(r / "NANDFlash" / "Quarrow");
  fs::create_directories(r / "MixedCase" / "Inner");
  std::ofstream(r / "Settings" / "suite.conf") << "bt_pin=1234\n";
  fs::create_symlink("Settings", r / "link_in");
  fs::create_symlink("..", r / "link_up");
  fs::create_symlink("/", r / "link_abs");
  fs::create_symlink(r.parent_path(), r / "NANDFlash" / "link_parent");
  fs::create_symlink("missing", r / "dangling");
  fs::create_symlink("loop", r / "loop");
  fs::create_symlink("../link_up", r / "MixedCase" / "chain");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string root = g_root->path().string();
  std::string host;
  if (kernel::map_path(platform_path(data, size), host) != ERROR_SUCCESS) return 0;
  fuzzing::check(inside(host, root), "the mapped path lies inside the root");
  // Through whatever links it holds: the place itself, or its folder when it does not exist.
  std::string resolved = real(host);
  if (resolved.empty()) {
    const size_t slash = host.rfind('/');
    const std::string name = host.substr(slash + 1);
    fuzzing::check(name != ".." && name != ".", "a missing last name is a plain name");
    resolved = real(host.substr(0, slash));
  }
  fuzzing::check(!resolved.empty() && inside(resolved, root), "the mapped place lies inside the root");
  return 0;
}
