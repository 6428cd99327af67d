// The detect threads' loop: driver events in, WM_DETECT_EVENT out.
#include "DetectEvent.h"

DWORD RunDetectLoop(CWnd* pDlg, const HANDLE* phEvents, const LPARAM* plCodes, DWORD nEvents, LPCWSTR pszTrace) {
  // The stop event is the last handle: with nEvents 3, dwStop is WAIT_OBJECT_0 + 2, and results
  // WAIT_OBJECT_0 and WAIT_OBJECT_0 + 1 post plCodes[0] and plCodes[1].
  const DWORD dwStop = WAIT_OBJECT_0 + nEvents - 1;
  for (;;) {
    DWORD dwResult = WaitForMultipleObjects(nEvents, phEvents, FALSE, INFINITE);
    NKDbgPrintfW(pszTrace, dwResult);
    if (dwResult == dwStop || dwResult == WAIT_FAILED) return 0;
    if (dwResult < dwStop)
      ::PostMessage(pDlg->m_hWnd, WM_DETECT_EVENT, DETECT_EVENT_WPARAM, plCodes[dwResult - WAIT_OBJECT_0]);
  }
}
