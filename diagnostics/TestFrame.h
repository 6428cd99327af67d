// The frame every test dialog shares, called from its own handlers: the
// full-screen topmost set-up after the base OnInitDialog, and the report to the
// main dialog, which has written its lines when the call returns.
#pragma once

#include "afxwin.h"

#define TEST_FRAME_FLAGS (SWP_NOMOVE | SWP_SHOWWINDOW)

// Covers the whole screen above every other window.
void SetupTestDialog(CDialog* pDlg, UINT nFlags = TEST_FRAME_FLAGS);

// Sends WM_TEST_RESULT with the test number and the report to the dialog's parent.
void SendTestResult(CDialog* pDlg, int nTest, DWORD dwReport);
