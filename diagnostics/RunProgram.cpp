// RunProgramAndWait: create the process, hide the dialog, wait, show it again.
#include "RunProgram.h"

#include <string.h>

void RunProgramAndWait(CWnd* pDlg, LPCWSTR pszPath, LPWSTR pszCommandLine, LPCWSTR pszWindowClass) {
  STARTUPINFO si;
  PROCESS_INFORMATION pi;
  memset(&si, 0, sizeof(si));
  si.cb = sizeof(si);
  memset(&pi, 0, sizeof(pi));
  if (!CreateProcess(pszPath, pszCommandLine, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return;

  pDlg->ShowWindow(SW_HIDE);
  if (pszWindowClass != NULL) {
    // Looked up once: a program that has not made its window yet is not waited for.
    HWND hWnd = ::FindWindow(pszWindowClass, NULL);
    if (hWnd != NULL) ::SendMessage(hWnd, WM_SHOWWINDOW, TRUE, 0);
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  pDlg->ShowWindow(SW_SHOW);
}
