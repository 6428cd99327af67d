// Processes: started by platform path with posix_spawn, opened by id, ended,
// and their exit codes.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/host_error.h"
#include "kernel/paths.h"
#include "kernel/text.h"
#include "proc_info.h"
#include "process_state.h"
#include "winbase.h"

// Read directly so that each child gets a copy of the current environment.
extern char** environ;

namespace {

using kernel::detail::ProcessObject;
using kernel::detail::ProcessState;
using kernel::detail::UniqueFd;

// Sets the thread's last error and returns FALSE, so a call site can fail in one statement.
BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Our environment with TERMINAL_ROOT naming our root, so that the child and
// process snapshots agree on the terminal it belongs to.
std::vector<std::string> child_environment() {
  // Every existing TERMINAL_ROOT entry is dropped before the current root is appended, so the
  // child sees exactly one.
  std::vector<std::string> env;
  const std::string key = "TERMINAL_ROOT=";
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, key.c_str(), key.size()) != 0) env.emplace_back(*e);
  env.push_back(key + kernel::terminal_root());
  return env;
}

// The pointers point into strings, which must outlive the vector and must not be resized before it
// is used. The list ends with the null that spawn and exec calls require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Without an application name the first token of the command line names it.
void split_command(std::wstring_view line, std::wstring& program, std::wstring& rest) {
  // Leading spaces are skipped. A quoted first token runs to its closing quote, or to the end if
  // the quote is never closed; an unquoted one ends at the first space. Example: "a b.exe" -v
  // gives program a b.exe and rest -v.
  size_t i = 0;
  while (i < line.size() && line[i] == L' ') ++i;
  if (i < line.size() && line[i] == L'"') {
    const size_t end = line.find(L'"', i + 1);
    program = line.substr(i + 1, end == std::wstring_view::npos ? std::wstring_view::npos : end - i - 1);
    i = end == std::wstring_view::npos ? line.size() : end + 1;
  } else {
    const size_t end = line.find(L' ', i);
    program = line.substr(i, end == std::wstring_view::npos ? std::wstring_view::npos : end - i);
    i = end == std::wstring_view::npos ? line.size() : end;
  }
  while (i < line.size() && line[i] == L' ') ++i;
  rest = line.substr(i);
}

// stat follows links, so a link to an executable file passes. ENOTDIR means some folder along the
// path is a file, which is reported as path not found. Only regular files with at least one
// execute bit are accepted.
DWORD check_executable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : kernel::error_from_errno(errno);
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// Starts path with argv {path, command line}; never through a shell.
DWORD spawn(const std::string& path, const std::wstring& command_line, pid_t& pid) {
  // The whole command line is passed as a single argument, not split into words.
  std::vector<std::string> args{path};
  if (!command_line.empty()) args.push_back(kernel::to_utf8(command_line));
  std::vector<std::string> env = child_environment();
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  // The child starts with default signal handling and nothing blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // No file actions are given, so the child inherits every open descriptor not marked
  // close-on-exec.
  const int error = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  if (error == 0) return ERROR_SUCCESS;
  if (error == ENOEXEC) return ERROR_BAD_EXE_FORMAT;
  return kernel::error_from_errno(error);
}

}  // namespace

// Security attributes, inheritance, current directory and startup info are ignored, while a custom
// environment and a suspended start are refused. With an application name, the command line is
// passed unchanged; without one, its first token names the program.
BOOL CreateProcess(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                   LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment,
                   LPCWSTR, LPSTARTUPINFO, LPPROCESS_INFORMATION lpProcessInformation) {
  if (!lpProcessInformation || lpEnvironment || (!lpApplicationName && !lpCommandLine))
    return fail(ERROR_INVALID_PARAMETER);
  if (dwCreationFlags & CREATE_SUSPENDED) return fail(ERROR_NOT_SUPPORTED);
  std::wstring program;
  std::wstring command_line;
  if (lpApplicationName) {
    program = lpApplicationName;
    if (lpCommandLine) command_line = lpCommandLine;
  } else {
    split_command(lpCommandLine, program, command_line);
  }
  std::string path;
  if (program.empty()) return fail(ERROR_INVALID_NAME);
  // The program is mapped under the terminal root, so nothing outside it can be started.
  if (const DWORD error = kernel::map_path(program, path); error != ERROR_SUCCESS) return fail(error);
  if (const DWORD error = check_executable(path); error != ERROR_SUCCESS) return fail(error);

  pid_t pid = 0;
  if (const DWORD error = spawn(path, command_line, pid); error != ERROR_SUCCESS) return fail(error);
  // A pidfd pins the process's identity, so later signals and waits cannot reach a reused pid. If
  // it cannot be opened, the child is killed and reaped so that no zombie is left.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fail(kernel::error_from_errno(error));
  }
  // Registered so that OpenProcess on this pid shares the same state. The wait below polls up to
  // 2000 times, 500 microseconds apart (about a second), and stops early once the child ends or
  // its cmdline appears.
  auto state = ProcessState::adopt_child(pid, std::move(pidfd));
  // posix_spawn returns once the new image replaced ours, before the kernel has
  // laid out its arguments and environment; wait for them, so that a snapshot
  // taken after CreateProcess sees the process.
  for (int i = 0; i < 2000 && !state->ended() && kernel::detail::read_proc_cmdline(pid).empty(); ++i)
    ::usleep(500);
  // The process and thread handles are two objects over one shared state, and the thread id is the
  // pid.
  lpProcessInformation->hProcess = kernel::insert_handle(std::make_shared<ProcessObject>(state));
  lpProcessInformation->hThread = kernel::insert_handle(std::make_shared<ProcessObject>(state));
  lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
  lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Access rights and inheritance are ignored. A pid of 0, or one that becomes negative when cast,
// is invalid.
HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId) {
  const auto pid = static_cast<pid_t>(dwProcessId);
  if (pid <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only processes of this terminal are within reach; a host process is not.
  std::shared_ptr<ProcessState> state = ProcessState::open(pid);
  // open has already set the last error.
  if (!state) return nullptr;
  // Processes that have ended and our own children are always reachable; any other process must
  // carry our TERMINAL_ROOT.
  if (!state->ended() && !state->child() &&
      !kernel::detail::belongs_to_terminal(pid)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return kernel::insert_handle(std::make_shared<ProcessObject>(std::move(state)));
}

// An installed test hook can veto the call before the handle is even checked.
BOOL TerminateProcess(HANDLE hProcess, DWORD uExitCode) {
  if (kernel::CallHooks* hooks = kernel::call_hooks(); hooks && !hooks->terminate_called(hProcess))
    return fail(ERROR_ACCESS_DENIED);
  auto process = kernel::lookup_as<ProcessObject>(hProcess);
  if (!process) return fail(ERROR_INVALID_HANDLE);
  // Fails with access denied when the process has already ended.
  return process->state().terminate(uExitCode);
}

// Reports STILL_ACTIVE while the process runs. A process killed by TerminateProcess reports the
// code given there, and any other death by signal reports 1.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  auto process = kernel::lookup_as<ProcessObject>(hProcess);
  if (!process) return fail(ERROR_INVALID_HANDLE);
  if (!lpExitCode) return fail(ERROR_INVALID_PARAMETER);
  *lpExitCode = process->state().exit_code();
  return TRUE;
}
