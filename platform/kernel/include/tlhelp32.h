// Process snapshot library: the processes of this terminal and their modules.
#pragma once

#include "wintypes.h"

// Declares the process snapshot calls and the entries they fill: CreateToolhelp32Snapshot takes
// TH32CS_ flags and a process id, the First/Next pairs walk the snapshot's process or module
// entries, and CloseToolhelp32Snapshot ends it. Each flag is its own bit, so they combine with |:
// TH32CS_SNAPPROCESS | TH32CS_SNAPMODULE is 0x0000000A. Installed CallHooks can fail the snapshot
// call with an error code and see each snapshot taken and closed.
#define TH32CS_SNAPHEAPLIST 0x00000001u
#define TH32CS_SNAPPROCESS 0x00000002u
#define TH32CS_SNAPTHREAD 0x00000004u
#define TH32CS_SNAPMODULE 0x00000008u

typedef struct tagPROCESSENTRY32 {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  DWORD th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
  DWORD th32MemoryBase;
  DWORD th32AccessKey;
} PROCESSENTRY32, *LPPROCESSENTRY32;

#define MAX_MODULE_NAME32 255

typedef struct tagMODULEENTRY32 {
  DWORD dwSize;
  DWORD th32ModuleID;
  DWORD th32ProcessID;
  DWORD GlblcntUsage;
  DWORD ProccntUsage;
  BYTE* modBaseAddr;
  DWORD modBaseSize;
  HMODULE hModule;
  // Holds MAX_MODULE_NAME32 + 1, that is 256, WCHARs.
  WCHAR szModule[MAX_MODULE_NAME32 + 1];
  WCHAR szExePath[MAX_PATH];
  DWORD dwFlags;
} MODULEENTRY32, *LPMODULEENTRY32;

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
BOOL CloseToolhelp32Snapshot(HANDLE hSnapshot);
BOOL Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe);
BOOL Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe);
BOOL Module32First(HANDLE hSnapshot, LPMODULEENTRY32 lpme);
BOOL Module32Next(HANDLE hSnapshot, LPMODULEENTRY32 lpme);
