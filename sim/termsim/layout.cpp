#include "layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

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

struct Folder {
  const char* path;  // below the root, parents first
  mode_t mode;
};

constexpr std::array<Folder, 7> kFolders{{
    {"dev", 0700},
    {"run", 0700},
    {"NANDFlash", 0755},
    {"NANDFlash/Quarrow", 0755},
    {"SDMemory", 0755},
    {"SDMemory/Tandrel", 0755},
    {"하드 디스크", 0755},
}};

constexpr std::array<const char*, 2> kMediaFolders{"SDMemory", "하드 디스크"};

// Whether `path` lies on a medium that is mounted on its folder of the root (the
// real card or stick): its owner, modes and content are not the simulator's.
bool on_mounted_medium(const fs::path& root, const fs::path& path) {
  for (const char* folder : kMediaFolders) {
    const fs::path medium = root / folder;
    const auto rel = path.lexically_relative(medium);
    if (rel.empty() || *rel.begin() == "..") continue;
    // A bind mount from the same file system has the root's device: ask for the mount root.
    struct statx st {};
    if (::statx(AT_FDCWD, medium.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st) != 0) return false;
    if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    struct stat root_st {};
    return ::stat(root.c_str(), &root_st) == 0 && ::makedev(st.stx_dev_major, st.stx_dev_minor) != root_st.st_dev;
  }
  return false;
}

// A folder of this user with exactly `mode`, made when missing; an error text
// when it is someone else's or cannot be made.
std::string claim_folder(const fs::path& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
    return "cannot make " + path.string() + ": " + std::strerror(errno);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "cannot read " + path.string() + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return path.string() + " is not a folder";
  if (st.st_uid != ::getuid()) return path.string() + " belongs to another user";
  if ((st.st_mode & 07777) != mode && ::chmod(path.c_str(), mode) != 0)
    return "cannot set the mode of " + path.string() + ": " + std::strerror(errno);
  return {};
}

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

std::string claim_root(const fs::path& named, fs::path& root) {
  std::error_code ec;
  const fs::path parent = named.has_parent_path() ? named.parent_path() : fs::path(".");
  fs::create_directories(parent, ec);
  // The folder holding the root is resolved once; from here on no link is followed.
  const fs::path holder = fs::canonical(parent, ec);
  if (ec) return "cannot make " + named.string() + ": " + ec.message();
  root = holder / named.filename();
  struct stat st {};
  if (::lstat(holder.c_str(), &st) != 0) return "cannot read " + holder.string() + ": " + std::strerror(errno);
  // Whoever may rename entries of the holder could swap the root for a folder
  // of theirs; a sticky folder lets each user rename only their own.
  if (st.st_uid != ::getuid() && st.st_uid != 0)
    return "the folder holding " + root.string() + " belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
    return "the folder holding " + root.string() + " may be written by other users";
  const bool made = ::mkdir(root.c_str(), 0700) == 0;
  if (::lstat(root.c_str(), &st) != 0) return "cannot make " + root.string() + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return root.string() + " is a link; name the folder itself";
  if (!S_ISDIR(st.st_mode)) return root.string() + " is not a folder";
  if (st.st_uid != ::getuid()) return root.string() + " belongs to another user";
  // What others could write before may hold anything: refused. Otherwise the
  // root is made private, so that what the programs write there stays this user's.
  if (!made && (st.st_mode & (S_IWGRP | S_IWOTH))) return root.string() + " may be written by other users";
  if ((st.st_mode & 07777) != 0700 && ::chmod(root.c_str(), 0700) != 0)
    return "cannot set the mode of " + root.string() + ": " + std::strerror(errno);
  return claim_folder(root / "run", 0700);
}

void prepare_root(const fs::path& root, const BuildPaths& build) {
  for (const Folder& folder : kFolders) {
    if (on_mounted_medium(root, root / folder.path)) continue;
    std::string error = claim_folder(root / folder.path, folder.mode);
    if (!error.empty()) throw std::runtime_error(error);
  }
  for (const auto& item : kInstalls) {
    fs::path target = root / item.target;
    if (on_mounted_medium(root, target)) continue;  // the real programs are on it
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
