// CProcessSnapshot over CreateToolhelp32Snapshot and its companions.
//
// The entries' dwSize is the size of this platform's structures: their names are
// 32-bit wchar_t here, so they are larger than the terminal's 564 and 1076 bytes.
#include "ProcessSnapshot.h"

#include <string.h>
#include <wchar.h>

namespace {

// Copies a name into a caller's buffer of MAX_PATH wide characters, cut to fit.
void CopyName(LPWSTR pszTarget, const WCHAR* pszSource) {
  // A null target means the caller does not want this name. The loop stops one short of MAX_PATH
  // so the terminator always fits: a 300-character name keeps its first 259 characters.
  if (!pszTarget) return;
  size_t i = 0;
  for (; i + 1 < MAX_PATH && pszSource[i] != L'\0'; ++i) pszTarget[i] = pszSource[i];
  pszTarget[i] = L'\0';
}

// Matching ignores case, so "APP.EXE" matches "app.exe".
bool SameName(const WCHAR* pszA, LPCWSTR pszB) { return wcscasecmp(pszA, pszB) == 0; }

// Walks a fresh process snapshot and calls visit with each entry of the name
// (compared ignoring case) until it returns false. Nothing happens when the
// snapshot cannot be taken.
template <class Visit>
void WalkProcessesNamed(LPCWSTR pszExeName, Visit visit) {
  HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (hSnapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32 pe;
  memset(&pe, 0, sizeof(pe));
  // dwSize must be set before Process32First, or the walk does not start.
  pe.dwSize = sizeof(PROCESSENTRY32);  // the entry's size here, with 32-bit wide characters
  for (BOOL bMore = Process32First(hSnapshot, &pe); bMore; bMore = Process32Next(hSnapshot, &pe))
    if (SameName(pe.szExeFile, pszExeName) && !visit(pe)) break;
  // The snapshot is closed whether the walk stopped early or ran to its end.
  CloseToolhelp32Snapshot(hSnapshot);
}

}  // namespace

// INVALID_HANDLE_VALUE, not NULL, marks "no snapshot" throughout, matching what
// CreateToolhelp32Snapshot returns on failure.
CProcessSnapshot::CProcessSnapshot()
    : m_hSnapshot(INVALID_HANDLE_VALUE), m_pProcessEntry(NULL), m_pModuleEntry(NULL) {}

// The entries are allocated lazily by the GetFirst calls and may still be null here.
CProcessSnapshot::~CProcessSnapshot() {
  delete m_pProcessEntry;
  delete m_pModuleEntry;
  if (m_hSnapshot != INVALID_HANDLE_VALUE) CloseToolhelp32Snapshot(m_hSnapshot);
}

BOOL CProcessSnapshot::KillProcessByName(LPCWSTR pszExeName) {
  BOOL bResult = FALSE;
  if (pszExeName == NULL) return FALSE;
  // Every process of the name is terminated; the last termination gives the result.
  WalkProcessesNamed(pszExeName, [&](const PROCESSENTRY32& pe) {
    // A process that cannot be opened is skipped and leaves bResult as it was, and the walk goes
    // on to the next match.
    HANDLE hProcess = OpenProcess(0, FALSE, pe.th32ProcessID);
    if (hProcess == NULL) return true;
    DWORD dwExitCode = 0;
    // The process is terminated with the exit code read from it just before.
    GetExitCodeProcess(hProcess, &dwExitCode);
    bResult = TerminateProcess(hProcess, dwExitCode);
    CloseHandle(hProcess);
    return true;
  });
  return bResult;
}

// Stops at the first match by returning false from the visitor.
BOOL CProcessSnapshot::FindProcessByName(LPCWSTR pszExeName) {
  BOOL bFound = FALSE;
  if (pszExeName == NULL) return FALSE;
  WalkProcessesNamed(pszExeName, [&](const PROCESSENTRY32&) {
    bFound = TRUE;
    return false;
  });
  return bFound;
}

// A held snapshot is closed before the new one is taken. The entries are kept and are refilled by
// the next GetFirst call.
BOOL CProcessSnapshot::TakeSnapshot(DWORD dwFlags, DWORD dwProcessId) {
  if (m_hSnapshot != INVALID_HANDLE_VALUE) CloseToolhelp32Snapshot(m_hSnapshot);
  m_hSnapshot = CreateToolhelp32Snapshot(dwFlags, dwProcessId);
  return m_hSnapshot != INVALID_HANDLE_VALUE;
}

// Frees both entries too, so the object is back in its constructed state and the next GetFirst
// call allocates fresh entries.
void CProcessSnapshot::ResetSnapshot() {
  delete m_pProcessEntry;
  m_pProcessEntry = NULL;
  delete m_pModuleEntry;
  m_pModuleEntry = NULL;
  if (m_hSnapshot != INVALID_HANDLE_VALUE) CloseToolhelp32Snapshot(m_hSnapshot);
  m_hSnapshot = INVALID_HANDLE_VALUE;
}

// Called only after a successful walk step, when m_pProcessEntry is filled; null outputs are
// skipped.
void CProcessSnapshot::StoreProcess(DWORD* pdwProcessId, DWORD* pdwParentProcessId, LPWSTR pszExeName) const {
  if (pdwProcessId) *pdwProcessId = m_pProcessEntry->th32ProcessID;
  if (pdwParentProcessId) *pdwParentProcessId = m_pProcessEntry->th32ParentProcessID;
  CopyName(pszExeName, m_pProcessEntry->szExeFile);
}

BOOL CProcessSnapshot::GetFirstProcess(DWORD* pdwProcessId, DWORD* pdwParentProcessId, LPWSTR pszExeName) {
  // The entry is created on first use and kept for GetNextProcess, which continues from the state
  // Process32First left in it. Without a snapshot the call still returns FALSE.
  if (m_pProcessEntry == NULL) m_pProcessEntry = new PROCESSENTRY32();
  if (m_hSnapshot == INVALID_HANDLE_VALUE || m_pProcessEntry == NULL) return FALSE;

  // The memset clears the previous walk's data before dwSize is set again.
  memset(m_pProcessEntry, 0, sizeof(PROCESSENTRY32));
  m_pProcessEntry->dwSize = sizeof(PROCESSENTRY32);
  BOOL bResult = Process32First(m_hSnapshot, m_pProcessEntry);
  if (bResult) StoreProcess(pdwProcessId, pdwParentProcessId, pszExeName);
  return bResult;
}

BOOL CProcessSnapshot::GetNextProcess(DWORD* pdwProcessId, DWORD* pdwParentProcessId, LPWSTR pszExeName) {
  // Calling this before GetFirstProcess returns FALSE, because the entry is still null.
  if (m_hSnapshot == INVALID_HANDLE_VALUE || m_pProcessEntry == NULL) return FALSE;

  BOOL bResult = Process32Next(m_hSnapshot, m_pProcessEntry);
  if (bResult) StoreProcess(pdwProcessId, pdwParentProcessId, pszExeName);
  return bResult;
}

void CProcessSnapshot::StoreModule(DWORD* pdwModuleId, DWORD* pdwProcessId, LPWSTR pszModule,
                                   LPWSTR pszExePath) const {
  if (pdwModuleId) *pdwModuleId = m_pModuleEntry->th32ModuleID;
  if (pdwProcessId) *pdwProcessId = m_pModuleEntry->th32ProcessID;
  CopyName(pszModule, m_pModuleEntry->szModule);
  CopyName(pszExePath, m_pModuleEntry->szExePath);
}

BOOL CProcessSnapshot::GetFirstModule(DWORD* pdwModuleId, DWORD* pdwProcessId, LPWSTR pszModule,
                                      LPWSTR pszExePath) {
  // As with processes, the module entry is created once and reused. A walk needs a snapshot taken
  // with a module flag for the given process.
  if (m_pModuleEntry == NULL) m_pModuleEntry = new MODULEENTRY32();
  if (m_hSnapshot == INVALID_HANDLE_VALUE || m_pModuleEntry == NULL) return FALSE;

  m_pModuleEntry->dwSize = sizeof(MODULEENTRY32);
  BOOL bResult = Module32First(m_hSnapshot, m_pModuleEntry);
  if (bResult) StoreModule(pdwModuleId, pdwProcessId, pszModule, pszExePath);
  return bResult;
}

BOOL CProcessSnapshot::GetNextModule(DWORD* pdwModuleId, DWORD* pdwProcessId, LPWSTR pszModule,
                                     LPWSTR pszExePath) {
  if (m_hSnapshot == INVALID_HANDLE_VALUE || m_pModuleEntry == NULL) return FALSE;

  // dwSize is set again on each step before Module32Next.
  m_pModuleEntry->dwSize = sizeof(MODULEENTRY32);
  BOOL bResult = Module32Next(m_hSnapshot, m_pModuleEntry);
  if (bResult) StoreModule(pdwModuleId, pdwProcessId, pszModule, pszExePath);
  return bResult;
}
