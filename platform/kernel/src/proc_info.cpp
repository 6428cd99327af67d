// Reading /proc: state, arguments and environment of processes.
#include "proc_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <sstream>

#include "kernel/paths.h"
#include "unique_fd.h"

namespace kernel::detail {
namespace {

// Splits on NUL. A trailing NUL adds no empty piece, but two NULs in a row do: "a\0\0b\0" gives a,
// an empty string, and b.
std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t end = bytes.find('\0', i);
    if (end == std::string::npos) end = bytes.size();
    parts.push_back(bytes.substr(i, end - i));
    i = end + 1;
  }
  return parts;
}

}  // namespace

// /proc files report no size, so the file is read in chunks until end of file. A read error other
// than EINTR discards everything read so far.
std::string read_proc_file(const std::string& path) {
  std::string bytes;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) return bytes;
    if (got > 0) {
      bytes.append(buffer, static_cast<size_t>(got));
    } else if (errno != EINTR) {
      return {};
    }
  }
}

std::optional<ProcStat> read_proc_stat(pid_t pid) {
  const std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
  const size_t close = text.rfind(')');
  // The last ')' ends the process name, whatever characters the name contains.
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::vector<std::string> f{std::istream_iterator<std::string>(fields),
                             std::istream_iterator<std::string>()};
  // f[0] is field 3 (state); field n is f[n - 3].
  if (f.size() < 18) return std::nullopt;
  // At least 18 fields are required so that field 20, the thread count at f[17], exists; the
  // parent is field 4, at f[1].
  ProcStat stat;
  stat.state = f[0].empty() ? '?' : f[0][0];
  stat.parent = static_cast<pid_t>(std::strtol(f[1].c_str(), nullptr, 10));
  stat.threads = static_cast<DWORD>(std::strtoul(f[17].c_str(), nullptr, 10));
  // Field 52 is read only when present; otherwise exit_code stays 0.
  if (f.size() >= 50) stat.exit_code = static_cast<int>(std::strtol(f[49].c_str(), nullptr, 10));
  return stat;
}

std::vector<std::string> read_proc_cmdline(pid_t pid) {
  return split_nul(read_proc_file("/proc/" + std::to_string(pid) + "/cmdline"));
}

// Only the first TERMINAL_ROOT entry is considered. It is compared with our root as written, then
// after realpath. An environment that cannot be read, as for another user's process or one that
// has ended, counts as foreign.
bool belongs_to_terminal(pid_t pid) {
  if (pid == ::getpid()) return true;
  const std::string prefix = "TERMINAL_ROOT=";
  for (const std::string& entry : split_nul(read_proc_file("/proc/" + std::to_string(pid) + "/environ"))) {
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string value = entry.substr(prefix.size());
    const std::string& root = terminal_root();
    if (value == root) return true;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(value.c_str(), nullptr), &std::free);
    return real && root == real.get();
  }
  return false;
}

std::vector<pid_t> list_pids() {
  std::vector<pid_t> pids;
  // Only all-digit names are processes; the end-of-string check skips every other /proc entry.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return pids;
  while (dirent* e = ::readdir(dir.get())) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid > 0 && end && *end == '\0') pids.push_back(static_cast<pid_t>(pid));
  }
  // Sorted because readdir gives no order.
  std::sort(pids.begin(), pids.end());
  return pids;
}

}  // namespace kernel::detail
