// The terminal root and the mapping of platform paths onto it.
#include "kernel/paths.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "case_fold.h"
#include "kernel/text.h"
#include "no_destroy.h"
#include "winbase.h"

namespace kernel {
namespace {

// Guards the lazily computed root. roots only grows, so a reset appends a new root instead of
// replacing the string that earlier callers still reference.
struct RootCache {
  std::mutex mutex;
  // Every root handed out stays alive: callers hold references to it.
  std::list<std::string> roots;
  // Cleared by reset_terminal_root; the next terminal_root call then recomputes the root and
  // appends it.
  bool valid = false;
};

// Never destroyed, so paths can still be mapped during static destruction.
RootCache& cache() {
  static detail::NoDestroy<RootCache> instance;
  return instance.get();
}

// When the path exists, realpath resolves links and dots. Otherwise the path is made absolute
// against the working directory and trailing slashes are stripped; for example, "root/" in /home/u
// becomes /home/u/root. An empty path stays empty.
std::string canonical(std::string path) {
  if (path.empty()) return path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string result = real;
    std::free(real);
    return result;
  }
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::vector<std::wstring_view> split(std::wstring_view path) {
  std::vector<std::wstring_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    size_t j = i;
    while (j < path.size() && !is_separator(path[j])) ++j;
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j;
  }
  return parts;
}

// A whole-component prefix test: /r/x is inside /r, but /rx is not. Every path is inside "/".
bool inside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// The entry of folder that names name: the exact spelling if it exists, else the
// first entry (in sorted order) that differs only in case; empty when none.
std::string find_entry(const std::string& folder, const std::string& name) {
  struct stat st;
  // The exact spelling is tried first with lstat, so a dangling link still counts as present.
  if (::lstat((folder + "/" + name).c_str(), &st) == 0) return name;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return {};
  const std::wstring wanted = from_utf8(name);
  std::vector<std::string> matches;
  while (dirent* e = ::readdir(dir.get())) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    // Both names are converted from UTF-8 before the case-insensitive comparison.
    if (detail::equal_ignoring_case(from_utf8(entry), wanted)) matches.push_back(entry);
  }
  if (matches.empty()) return {};
  // The byte-wise smallest spelling wins, so the choice does not depend on readdir's order.
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

// The returned reference stays valid after reset_terminal_root, because old roots are kept.
// TERMINAL_ROOT takes precedence when it is set and not empty.
const std::string& terminal_root() {
  RootCache& c = cache();
  std::lock_guard lock(c.mutex);
  if (!c.valid) {
    const char* env = std::getenv("TERMINAL_ROOT");
    c.roots.push_back(canonical(env && *env ? env : default_terminal_root()));
    c.valid = true;
  }
  return c.roots.back();
}

// XDG_CACHE_HOME is used only when it is absolute, and HOME likewise, with the password database
// as the fallback for the home folder.
std::string default_terminal_root() {
  // Never a guessable name in a shared folder: the runtime folder, else the home.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/terminal-root";
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && *cache == '/') return std::string(cache) + "/terminal-root";
  std::string home;
  if (const char* env = std::getenv("HOME"); env && *env == '/') {
    home = env;
  } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
    home = user->pw_dir;
  }
  return home + "/.cache/terminal-root";
}

// Only marks the cache stale; the root is recomputed on the next terminal_root call.
void reset_terminal_root() {
  RootCache& c = cache();
  std::lock_guard lock(c.mutex);
  c.valid = false;
}

// Maps a platform path to a host path below the terminal root, matching each component
// case-insensitively. On success it sets host_path; on error it returns the code and leaves
// host_path untouched.
DWORD map_path(std::wstring_view platform_path, std::string& host_path) {
  // An embedded NUL would silently cut the path short in the C calls below.
  if (platform_path.empty() || platform_path.find(L'\0') != std::wstring_view::npos)
    return ERROR_INVALID_NAME;
  const std::string& root = terminal_root();
  std::vector<std::wstring_view> parts;
  for (std::wstring_view part : split(platform_path)) {
    if (part == L".") continue;
    // Any ".." is refused outright instead of being resolved, so a path cannot climb above the
    // root.
    if (part == L"..") return ERROR_ACCESS_DENIED;
    parts.push_back(part);
  }
  std::string current = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string name = to_utf8(parts[i]);
    const std::string entry = find_entry(current, name);
    // A missing last component is allowed, so that a new file can be named; a missing folder
    // before it is not. Example: a\b\new.txt, with a and b present, maps to root/a/b/new.txt.
    if (entry.empty()) {
      if (!last) return ERROR_PATH_NOT_FOUND;
      current += "/" + name;
      break;
    }
    const std::string candidate = current + "/" + entry;
    struct stat st;
    if (::lstat(candidate.c_str(), &st) != 0) {  // removed meanwhile
      if (!last) return ERROR_PATH_NOT_FOUND;
      current = candidate;
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      // A link must resolve inside the root; one that cannot be resolved is
      // refused too, since creating through it could land anywhere.
      char* real = ::realpath(candidate.c_str(), nullptr);
      if (!real) return ERROR_ACCESS_DENIED;
      const std::string resolved = real;
      std::free(real);
      if (!inside(resolved, root)) return ERROR_ACCESS_DENIED;
      // A link in the middle of the path continues from its resolved target, which must be a
      // folder. A link at the end is returned unresolved, so the caller acts on the link's own
      // path.
      if (!last) {
        struct stat target;
        if (::stat(resolved.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
          return ERROR_PATH_NOT_FOUND;
        current = resolved;
      } else {
        current = candidate;
      }
      continue;
    }
    // Only the last component may be a non-folder.
    if (!last && !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    current = candidate;
  }
  host_path = current;
  return ERROR_SUCCESS;
}

// A device name is a single component ending in one colon, such as COM1:. Its base must be
// non-empty, must not be "." or "..", and must hold no separators, NULs or further colons.
bool is_device_name(std::wstring_view name) {
  if (name.size() < 2 || name.back() != L':') return false;
  const std::wstring_view base = name.substr(0, name.size() - 1);
  if (base == L"." || base == L"..") return false;
  return std::none_of(base.begin(), base.end(),
                      [](wchar_t c) { return is_separator(c) || c == L'\0' || c == L':'; });
}

// Returns empty for a non-device name. Otherwise the name is matched case-insensitively in the
// root's dev folder, and an absent device still yields the path it would have.
std::string device_entry(std::wstring_view device_name) {
  if (!is_device_name(device_name)) return {};
  const std::string folder = terminal_root() + "/dev";
  const std::string name = to_utf8(device_name.substr(0, device_name.size() - 1));
  const std::string entry = find_entry(folder, name);
  return folder + "/" + (entry.empty() ? name : entry);
}

// mkdir errors, including an already existing folder, are ignored; mode 0700, less the umask,
// applies only when the folder is created.
std::string run_folder() {
  const std::string folder = terminal_root() + "/run";
  ::mkdir(folder.c_str(), 0700);  // sockets and locks: this user's only
  return folder;
}

}  // namespace kernel
