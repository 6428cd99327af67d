// Process snapshots over /proc: the processes of this terminal root, and the
// executable of one process as its module.
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/object.h"
#include "kernel/paths.h"
#include "kernel/text.h"
#include "proc_info.h"
#include "tlhelp32.h"
#include "winbase.h"

namespace {

using kernel::detail::belongs_to_terminal;

// The object behind a snapshot handle holds the lists taken once at creation. Each list has its
// own cursor, advanced under mutex_ so that concurrent calls on one handle each get a distinct
// entry.
class Snapshot : public kernel::Object {
 public:
  std::vector<PROCESSENTRY32> processes;
  std::vector<MODULEENTRY32> modules;

  template <class Entry>
  BOOL next(const std::vector<Entry>& list, size_t& cursor, Entry* out, bool restart) {
    std::lock_guard lock(mutex_);
    if (restart) cursor = 0;
    if (cursor >= list.size()) {
      SetLastError(ERROR_NO_MORE_FILES);
      return FALSE;
    }
    // The caller's dwSize survives the copy, so a larger caller struct keeps the size it declared.
    const DWORD size = out->dwSize;
    *out = list[cursor++];
    out->dwSize = size;
    return TRUE;
  }

  size_t next_process = 0;
  size_t next_module = 0;

 private:
  std::mutex mutex_;
};

// Converts to wide text and cuts it to N-1 characters, so the name always ends with a terminator,
// even when truncated.
template <size_t N>
void copy_name(WCHAR (&target)[N], const std::string& utf8) {
  const std::wstring wide = kernel::from_utf8(utf8);
  const size_t n = std::min(wide.size(), N - 1);
  std::copy_n(wide.data(), n, target);
  target[n] = L'\0';
}

// Returns the text after the last slash; a path with no slash comes back whole.
std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void add_processes(Snapshot& snapshot) {
  for (pid_t pid : kernel::detail::list_pids()) {
    const auto stat = kernel::detail::read_proc_stat(pid);
    // Skips processes whose stat can't be read and those in state Z or X, which have ended.
    if (!stat || stat->state == 'Z' || stat->state == 'X') continue;
    const std::vector<std::string> args = kernel::detail::read_proc_cmdline(pid);
    // A process with an empty command line, or one not of this terminal, is left out too; the
    // shown name is the base of argv[0], not of the executable.
    if (args.empty() || !belongs_to_terminal(pid)) continue;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    entry.cntUsage = 1;
    entry.th32ProcessID = static_cast<DWORD>(pid);
    entry.cntThreads = stat->threads;
    entry.th32ParentProcessID = static_cast<DWORD>(stat->parent);
    copy_name(entry.szExeFile, base_name(args[0]));
    snapshot.processes.push_back(entry);
  }
}

// The executable as a platform path when it lies under the root.
std::string module_path(const std::string& host) {
  const std::string& root = kernel::terminal_root();
  // The root must be followed by a slash: with root /t, /t/bin/app becomes \bin\app, while /tx/app
  // or /t itself comes back unchanged.
  if (host.size() > root.size() && host.compare(0, root.size(), root) == 0 && host[root.size()] == '/') {
    std::string platform = host.substr(root.size());
    std::replace(platform.begin(), platform.end(), '/', '\\');
    return platform;
  }
  return host;
}

bool add_module(Snapshot& snapshot, pid_t pid) {
  if (!belongs_to_terminal(pid)) return false;
  char target[PATH_MAX];
  // readlink writes no terminator, so one byte is kept back and the string is built from the
  // returned length.
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  const std::string host(target, static_cast<size_t>(n));
  MODULEENTRY32 entry{};
  entry.dwSize = sizeof entry;
  entry.th32ModuleID = 1;
  entry.th32ProcessID = static_cast<DWORD>(pid);
  entry.GlblcntUsage = 1;
  entry.ProccntUsage = 1;
  copy_name(entry.szModule, base_name(host));
  copy_name(entry.szExePath, module_path(host));
  snapshot.modules.push_back(entry);
  return true;
}

template <class Entry>
std::shared_ptr<Snapshot> checked(HANDLE handle, Entry* entry) {
  // Fails unless the handle names a snapshot and the caller's struct declares at least the size
  // that is copied into it.
  auto snapshot = kernel::lookup_as<Snapshot>(handle);
  if (!snapshot) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!entry || entry->dwSize < sizeof(Entry)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return snapshot;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID) {
  kernel::CallHooks* hooks = kernel::call_hooks();
  // A hook may refuse the snapshot with an error code of its own.
  if (DWORD error = hooks ? hooks->snapshot_called() : 0) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // At least one of the four kinds is needed; the thread and heap list flags are accepted but add
  // nothing.
  if (!(dwFlags & (TH32CS_SNAPPROCESS | TH32CS_SNAPMODULE | TH32CS_SNAPTHREAD | TH32CS_SNAPHEAPLIST))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto snapshot = std::make_shared<Snapshot>();
  if (dwFlags & TH32CS_SNAPPROCESS) add_processes(*snapshot);
  if (dwFlags & TH32CS_SNAPMODULE) {
    // Process id 0 means this process; a module that can't be read fails the whole call.
    const pid_t pid = th32ProcessID ? static_cast<pid_t>(th32ProcessID) : ::getpid();
    if (!add_module(*snapshot, pid)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
  }
  HANDLE handle = kernel::insert_handle(std::move(snapshot));
  if (hooks) hooks->snapshot_taken(handle);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL CloseToolhelp32Snapshot(HANDLE hSnapshot) {
  if (!kernel::lookup_as<Snapshot>(hSnapshot)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The hook learns of the close while the handle still names the snapshot.
  if (kernel::CallHooks* hooks = kernel::call_hooks()) hooks->snapshot_closing(hSnapshot);
  return CloseHandle(hSnapshot);
}

BOOL Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe) {
  auto snapshot = checked(hSnapshot, lppe);
  if (!snapshot) return FALSE;
  // First restarts the cursor; Next, below, goes on from where the last call left it.
  return snapshot->next(snapshot->processes, snapshot->next_process, lppe, true);
}

BOOL Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe) {
  auto snapshot = checked(hSnapshot, lppe);
  if (!snapshot) return FALSE;
  return snapshot->next(snapshot->processes, snapshot->next_process, lppe, false);
}

BOOL Module32First(HANDLE hSnapshot, LPMODULEENTRY32 lpme) {
  auto snapshot = checked(hSnapshot, lpme);
  if (!snapshot) return FALSE;
  return snapshot->next(snapshot->modules, snapshot->next_module, lpme, true);
}

BOOL Module32Next(HANDLE hSnapshot, LPMODULEENTRY32 lpme) {
  auto snapshot = checked(hSnapshot, lpme);
  if (!snapshot) return FALSE;
  return snapshot->next(snapshot->modules, snapshot->next_module, lpme, false);
}
