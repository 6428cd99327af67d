#include "layout.h"

#include <unistd.h>

#include <array>
#include <system_error>

namespace termsim {

namespace fs = std::filesystem;

namespace {

struct Install {
  const char* target;   // below the root
  const char* program;  // the suite's program in the build, or null
  const char* standin;  // used when the program is not built, or null: leave out
};

constexpr std::array<Install, 10> kInstalls{{
    {"NANDFlash/Quarrow/Quarrow.exe", "Quarrow", "termsim-window"},
    {"NANDFlash/Quarrow/Glimmet.exe", "Glimmet", "termsim-window"},
    {"NANDFlash/Quarrow/Presmor.exe", "Presmor", "termsim-window"},
    {"NANDFlash/Quarrow/Tandrel.exe", "Tandrel", "termsim-window"},
    {"NANDFlash/Quarrow/Corvane.exe", nullptr, "termsim-window"},
    {"NANDFlash/Quarrow/Omnicheck.exe", "Omnicheck", nullptr},
    {"NANDFlash/Quarrow/Vistrel.exe", "Vistrel", nullptr},
    {"SDMemory/Lumivex.exe", nullptr, "termsim-window"},
    {"SDMemory/Tandrel/Brelwick.exe", nullptr, "termsim-window"},
    {"SDMemory/Ostrand.exe", nullptr, "termsim-ftp"},
}};

constexpr std::array<const char*, 5> kFolders{
    "dev", "run", "NANDFlash/Quarrow", "SDMemory/Tandrel", "하드 디스크"};

// A hard link where the file system allows it (the programs are large under the
// sanitizers), else a copy. Never a symbolic link: it would point out of the root.
void install(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove(to, ec);
  fs::create_hard_link(from, to, ec);
  if (!ec) return;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace

BuildPaths build_paths() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return BuildPaths{ec ? fs::path(".") : self.parent_path()};
}

void prepare_root(const fs::path& root, const BuildPaths& build) {
  for (const char* folder : kFolders) fs::create_directories(root / folder);
  for (const auto& item : kInstalls) {
    fs::path target = root / item.target;
    fs::path source;
    if (item.program && fs::is_regular_file(build.bin / item.program))
      source = build.bin / item.program;
    else if (item.standin)
      source = build.standin(item.standin);
    else
      continue;
    if (!fs::is_regular_file(source))
      throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                              source.string());
    install(source, target);
  }
}

}  // namespace termsim
