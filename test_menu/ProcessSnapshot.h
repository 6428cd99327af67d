// CProcessSnapshot: the process snapshot library in one small class. The menu uses
// KillProcessByName; the held snapshot with its process and module walks and
// FindProcessByName are there for completeness.
#pragma once

#include "windows.h"
#include "tlhelp32.h"

class CProcessSnapshot {
 public:
  CProcessSnapshot();
  ~CProcessSnapshot();
  CProcessSnapshot(const CProcessSnapshot&) = delete;
  CProcessSnapshot& operator=(const CProcessSnapshot&) = delete;

  // Terminates every process of that executable name (case ignored); TRUE when
  // the last termination succeeded. A walk that ran to its end leaves
  // ERROR_NO_MORE_FILES as the last error.
  BOOL KillProcessByName(LPCWSTR pszExeName);
  BOOL FindProcessByName(LPCWSTR pszExeName);

  BOOL TakeSnapshot(DWORD dwFlags, DWORD dwProcessId);
  void ResetSnapshot();

  // Name and path buffers hold MAX_PATH wide characters; longer names are cut.
  BOOL GetFirstProcess(DWORD* pdwProcessId, DWORD* pdwParentProcessId, LPWSTR pszExeName);
  BOOL GetNextProcess(DWORD* pdwProcessId, DWORD* pdwParentProcessId, LPWSTR pszExeName);
  BOOL GetFirstModule(DWORD* pdwModuleId, DWORD* pdwProcessId, LPWSTR pszModule, LPWSTR pszExePath);
  BOOL GetNextModule(DWORD* pdwModuleId, DWORD* pdwProcessId, LPWSTR pszModule, LPWSTR pszExePath);

 private:
  void StoreProcess(DWORD* pdwProcessId, DWORD* pdwParentProcessId, LPWSTR pszExeName) const;
  void StoreModule(DWORD* pdwModuleId, DWORD* pdwProcessId, LPWSTR pszModule, LPWSTR pszExePath) const;

  HANDLE m_hSnapshot;
  PROCESSENTRY32* m_pProcessEntry;
  MODULEENTRY32* m_pModuleEntry;
};
