// Starts a program and waits for its end on the user-interface thread, with the
// starting dialog hidden meanwhile. A program that cannot be started leaves the
// dialog as it is, without a trace.
#pragma once

#include <afxwin.h>

// pszCommandLine may be NULL. With pszWindowClass, a window of that class is
// looked up right after the start and sent WM_SHOWWINDOW (TRUE, 0) if it exists.
void RunProgramAndWait(CWnd* pDlg, LPCWSTR pszPath, LPWSTR pszCommandLine = NULL, LPCWSTR pszWindowClass = NULL);
