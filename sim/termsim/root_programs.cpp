/*
 * Scans /proc for processes of this user, other than termsim itself, whose executable link lies
 * inside the canonical root. Entries that are not numbers parse as 0 and are skipped.
 */
#include "root_programs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace termsim {

namespace fs = std::filesystem;

namespace {

// Compares component by component and needs at least one more component. With folder "/r",
// "/r/bin/x" is inside, while "/r" itself and "/rx/a" are not.
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
    if (p == path.end() || *p != *f) return false;
  return p != path.end();
}

}  // namespace

std::vector<pid_t> root_programs(const fs::path& root) {
  std::vector<pid_t> found;
  std::error_code ec;
  fs::path folder = fs::canonical(root, ec);
  if (ec) return found;
  DIR* dir = opendir("/proc");
  if (!dir) return found;
  const pid_t self = getpid();
  while (dirent* entry = readdir(dir)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || pid == self) continue;
    const std::string proc = std::string("/proc/") + entry->d_name;
    struct stat st {};
    if (::stat(proc.c_str(), &st) != 0 || st.st_uid != getuid()) continue;
    fs::path exe = fs::read_symlink(proc + "/exe", ec);
    if (ec) continue;
    if (inside(exe.lexically_normal(), folder)) found.push_back(pid);
  }
  closedir(dir);
  return found;
}

}  // namespace termsim
