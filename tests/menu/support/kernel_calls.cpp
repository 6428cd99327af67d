// The wrapped kernel calls (see kernel_calls.h). The names are the linker's names
// of the C++ declarations in tlhelp32.h and winbase.h.
#include "support/kernel_calls.h"

#include <mutex>

#include "tlhelp32.h"

// Under the linker's symbol wrapping, calls to the plain names land in the __wrap_ functions and
// the __real_ names reach the originals; the asm labels give these declarations exactly those
// mangled names.
HANDLE real_CreateToolhelp32Snapshot(DWORD flags, DWORD process_id) asm("__real__Z24CreateToolhelp32Snapshotjj");
BOOL real_CloseToolhelp32Snapshot(HANDLE snapshot) asm("__real__Z23CloseToolhelp32SnapshotPv");
BOOL real_TerminateProcess(HANDLE process, DWORD exit_code) asm("__real__Z16TerminateProcessPvj");
void real_Sleep(DWORD ms) asm("__real__Z5Sleepj");

HANDLE wrap_CreateToolhelp32Snapshot(DWORD flags, DWORD process_id) asm("__wrap__Z24CreateToolhelp32Snapshotjj");
BOOL wrap_CloseToolhelp32Snapshot(HANDLE snapshot) asm("__wrap__Z23CloseToolhelp32SnapshotPv");
BOOL wrap_TerminateProcess(HANDLE process, DWORD exit_code) asm("__wrap__Z16TerminateProcessPvj");
void wrap_Sleep(DWORD ms) asm("__wrap__Z5Sleepj");

namespace menu_testing {
namespace {

// A function-local static, so the mutex is built on first use whatever the order of static
// initialisation.
std::mutex& lock() {
  static std::mutex m;
  return m;
}

KernelCalls& record() {
  static KernelCalls* r = new KernelCalls;  // outlives every caller
  return *r;
}

}  // namespace

KernelCalls& calls() { return record(); }

void reset_calls() {
  std::lock_guard guard(lock());
  record() = KernelCalls{};
}

}  // namespace menu_testing

using menu_testing::record;

HANDLE wrap_CreateToolhelp32Snapshot(DWORD flags, DWORD process_id) {
  {
    std::lock_guard guard(menu_testing::lock());
    record().log.push_back("snapshot");
    // Each queued error fails one call without reaching the real function: with {5, 6} queued, the
    // next two snapshots fail with 5 and then 6, and the third goes through.
    if (!record().snapshot_failures.empty()) {
      const DWORD error = record().snapshot_failures.front();
      record().snapshot_failures.pop_front();
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  HANDLE snapshot = real_CreateToolhelp32Snapshot(flags, process_id);
  // The error is saved straight after the real call and restored before returning, so the
  // bookkeeping in between cannot change what the caller reads.
  const DWORD error = GetLastError();
  if (snapshot != INVALID_HANDLE_VALUE) {
    std::lock_guard guard(menu_testing::lock());
    // Only handles that were really opened are recorded, so tests can match snapshots_taken
    // against snapshots_closed.
    record().snapshots_taken.push_back(snapshot);
  }
  SetLastError(error);
  return snapshot;
}

BOOL wrap_CloseToolhelp32Snapshot(HANDLE snapshot) {
  {
    std::lock_guard guard(menu_testing::lock());
    record().snapshots_closed.push_back(snapshot);
  }
  return real_CloseToolhelp32Snapshot(snapshot);
}

BOOL wrap_TerminateProcess(HANDLE process, DWORD exit_code) {
  bool pass = true;
  {
    std::lock_guard guard(menu_testing::lock());
    record().log.push_back("terminate");
    // With an empty queue every call passes; each entry decides one call, and false fails it with
    // ERROR_ACCESS_DENIED without terminating anything.
    if (!record().terminate_results.empty()) {
      pass = record().terminate_results.front();
      record().terminate_results.pop_front();
    }
  }
  if (!pass) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return real_TerminateProcess(process, exit_code);
}

void wrap_Sleep(DWORD ms) {
  std::function<void(DWORD)> hook;
  {
    std::lock_guard guard(menu_testing::lock());
    record().log.push_back("sleep " + std::to_string(ms));
    // The hook is copied under the lock and run outside it, so a hook that calls another wrapped
    // function or reset_calls does not block on this non-recursive mutex.
    hook = record().on_sleep;
  }
  if (hook) hook(ms);
  // The real sleep still follows the hook.
  real_Sleep(ms);
}
