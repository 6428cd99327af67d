// Core services of the terminal's platform: handles, events, waits, threads,
// locks, time, last error, debug output, files, devices and processes.
#pragma once

#include <cstdarg>

#include "winerror.h"
#include "wintypes.h"

// Handles
BOOL CloseHandle(HANDLE hObject);

// Events
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                   LPCWSTR lpName);
HANDLE OpenEvent(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
BOOL PulseEvent(HANDLE hEvent);

// Waits
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds);

// Threads
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId);
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// Critical sections (recursive, one process)
void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Time. Every wait, sleep and timer runs on one clock scaled by TERMINAL_TIME_SCALE.
void Sleep(DWORD dwMilliseconds);
DWORD GetTickCount();
void GetSystemTime(LPSYSTEMTIME lpSystemTime);
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);

// Last error, per thread
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// Debug channel: standard error, or the file TERMINAL_DEBUG_LOG names.
void OutputDebugString(LPCWSTR lpOutputString);
void NKDbgPrintfW(LPCWSTR lpszFmt, ...);

// Formatted print with the platform's conventions: in a wide format %s and %c take
// wide arguments, %S and %C narrow ones. Results are always terminated.
int wsprintf(LPWSTR lpOut, LPCWSTR lpFmt, ...);
int wvsprintf(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist);

// Files on the terminal file system and devices ("COM2:", "SCM1:" ...).
// Platform paths map under TERMINAL_ROOT (kernel/paths.h); one that would leave
// it fails with ERROR_ACCESS_DENIED. Share mode 0 is exclusive against every
// other opener, in any process (ERROR_SHARING_VIOLATION). An absent device
// fails with ERROR_DEV_NOT_EXIST. DeleteFile refuses a file some handle holds.
HANDLE CreateFile(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                  LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                  DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL FlushFileBuffers(HANDLE hFile);
BOOL DeleteFile(LPCWSTR lpFileName);
DWORD GetFileAttributes(LPCWSTR lpFileName);
BOOL CreateDirectory(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectory(LPCWSTR lpPathName);
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                     DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                     LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped);

// Processes. CreateProcess starts the executable at a platform path with the
// command line as its one argument, never through a shell; the process and
// thread handles are both signalled when it ends. CREATE_SUSPENDED is refused.
// OpenProcess reaches only the processes of this terminal root.
BOOL CreateProcess(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                   LPSECURITY_ATTRIBUTES lpProcessAttributes,
                   LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                   DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                   LPSTARTUPINFO lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
BOOL TerminateProcess(HANDLE hProcess, DWORD uExitCode);
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// The program's whole argument string (without the program name).
LPWSTR GetCommandLine();

// Resources of the program, registered by its resource sources (kernel/resources.h).
// Any module handle of the process finds them; a lookup takes any language.
struct HRSRC__;
typedef HRSRC__* HRSRC;
typedef HANDLE HGLOBAL;
#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#endif
HRSRC FindResource(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
