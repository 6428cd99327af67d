// RunProgramAndWait: create the process, hide the dialog, wait, show it again.
#include "RunProgram.h"

#include <string.h>

void RunProgramAndWait(CWnd* pDlg, LPCWSTR pszPath, LPWSTR pszCommandLine, CRunProgramSteps& steps) {
  STARTUPINFO si;
  PROCESS_INFORMATION pi;
  memset(&si, 0, sizeof(si));
  si.cb = sizeof(si);
  memset(&pi, 0, sizeof(pi));
  if (steps.m_bHideBeforeStart) pDlg->ShowWindow(SW_HIDE);
  if (!CreateProcess(pszPath, pszCommandLine, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
    if (steps.m_pszStartFailure != NULL) NKDbgPrintfW(L"%s", steps.m_pszStartFailure);
    if (steps.m_bHideBeforeStart) pDlg->ShowWindow(SW_SHOW);
    return;
  }

  steps.OnStarted();
  pDlg->ShowWindow(SW_HIDE);
  if (steps.m_pszWindowClass != NULL) {
    // Looked up once: a program that has not made its window yet is not waited for.
    HWND hWnd = ::FindWindow(steps.m_pszWindowClass, NULL);
    if (hWnd != NULL) ::SendMessage(hWnd, WM_SHOWWINDOW, TRUE, 0);
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  if (steps.m_pszEnded != NULL) NKDbgPrintfW(L"%s", steps.m_pszEnded);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  steps.OnEnded();
  pDlg->ShowWindow(SW_SHOW);
}

void RunProgramAndWait(CWnd* pDlg, LPCWSTR pszPath, LPWSTR pszCommandLine, LPCWSTR pszWindowClass) {
  CRunProgramSteps steps;
  steps.m_pszWindowClass = pszWindowClass;
  RunProgramAndWait(pDlg, pszPath, pszCommandLine, steps);
}
