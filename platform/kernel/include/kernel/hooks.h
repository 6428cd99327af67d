// Hooks of the kernel for tests: a few calls tell the installed hooks before
// they act, and the hooks may make them fail. None is installed by default.
#pragma once

#include "wintypes.h"

namespace kernel {

class CallHooks {
 public:
  virtual ~CallHooks() = default;
  // CreateToolhelp32Snapshot is called: an error code fails it with that
  // error, 0 lets it go on.
  virtual DWORD snapshot_called() { return 0; }
  // CreateToolhelp32Snapshot returned this snapshot; CloseToolhelp32Snapshot
  // is closing one.
  virtual void snapshot_taken(HANDLE) {}
  virtual void snapshot_closing(HANDLE) {}
  // TerminateProcess is called: false fails it with ERROR_ACCESS_DENIED.
  virtual bool terminate_called(HANDLE) { return true; }
  // Sleep is called, on the sleeping thread, before it sleeps.
  virtual void sleep_called(DWORD) {}
  // DeleteFile is called with this path, before it acts (a test may hold the
  // file open here).
  virtual void delete_called(LPCWSTR) {}
  // WriteFile is called with this many bytes: an error code fails it with that
  // error before anything is written, 0 lets it go on.
  virtual DWORD write_called(HANDLE, DWORD) { return 0; }
};

// Installs the hooks (null: none). They must outlive every call that may see them.
void set_call_hooks(CallHooks* hooks);
CallHooks* call_hooks();

}  // namespace kernel
