// Starts a program and waits for its end on the user-interface thread, with the
// starting dialog hidden meanwhile. A program that cannot be started leaves the
// dialog as it is, without a trace, unless the caller's particulars say otherwise.
#pragma once

#include "afxwin.h"

// What a caller adds to the start and the wait. The defaults are the main
// dialog's: nothing traced, the dialog hidden only once the program runs.
class CRunProgramSteps {
 public:
  virtual ~CRunProgramSteps() {}
  // After the start, before the dialog is hidden for the wait.
  virtual void OnStarted() {}
  // After the process and thread handles are closed, before the dialog is shown.
  virtual void OnEnded() {}

  BOOL m_bHideBeforeStart = FALSE;     // hidden before the start is tried, shown again if it fails
  LPCWSTR m_pszStartFailure = NULL;    // traced when the start fails
  LPCWSTR m_pszEnded = NULL;           // traced when the program has ended
  LPCWSTR m_pszWindowClass = NULL;     // looked up after the start and sent WM_SHOWWINDOW (TRUE, 0)
};

// pszCommandLine may be NULL; it is handed to the program as it stands and never traced.
void RunProgramAndWait(CWnd* pDlg, LPCWSTR pszPath, LPWSTR pszCommandLine, CRunProgramSteps& steps);

// The main dialog's form: with pszWindowClass, a window of that class is looked
// up right after the start and sent WM_SHOWWINDOW (TRUE, 0) if it exists.
void RunProgramAndWait(CWnd* pDlg, LPCWSTR pszPath, LPWSTR pszCommandLine = NULL, LPCWSTR pszWindowClass = NULL);
