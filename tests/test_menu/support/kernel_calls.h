// The kernel calls of the menu as the tests see them: the kernel's test hooks
// pass every snapshot, termination and sleep of the code under test through
// here. By default each call goes on to the kernel; a test may script failures
// and watch the order of the calls.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "windows.h"

namespace menu_testing {

struct KernelCalls {
  // "snapshot", "sleep 1000", "terminate", in the order they were made.
  std::vector<std::string> log;
  std::vector<HANDLE> snapshots_taken;  // valid handles returned
  std::vector<HANDLE> snapshots_closed;
  // Each entry fails the next CreateToolhelp32Snapshot with that error code.
  std::deque<DWORD> snapshot_failures;
  // Each entry decides the next TerminateProcess: false fails it with
  // ERROR_ACCESS_DENIED and leaves the process running.
  std::deque<bool> terminate_results;
  // Called on the calling thread before each sleep.
  std::function<void(DWORD)> on_sleep;
};

// The record; reset() empties it (call it while no code under test runs).
KernelCalls& calls();
void reset_calls();

}  // namespace menu_testing
