#include "CamBufferThread.h"

#include <QMutexLocker>

#include "OverlayPresenter.h"

CamBufferThread::CamBufferThread(QObject* parent) : QThread(parent), m_hStopEvent(nullptr) {}

void CamBufferThread::quit() {
  {
    QMutexLocker lock(&m_stopLock);
    if (m_hStopEvent)
      SetEvent(m_hStopEvent);
    else
      m_quitRequested = true;
  }
  QThread::quit();
}

void CamBufferThread::run() {
  const int n = g_bufferCount;
  HANDLE handles[MAX_OVERLAY_BUFFERS + 1];
  for (int i = 0; i < n; ++i) handles[i] = CreateEvent(nullptr, FALSE, FALSE, bufferEventName(i).c_str());
  {
    QMutexLocker lock(&m_stopLock);
    m_hStopEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // A quit() before this point still ends the run: the stop event starts set.
    if (m_quitRequested) SetEvent(m_hStopEvent);
    m_quitRequested = false;
    handles[n] = m_hStopEvent;
  }
  for (;;) {
    const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(n + 1), handles, FALSE, INFINITE);
    if (result == WAIT_OBJECT_0 + static_cast<DWORD>(n)) break;
    // A wait that fails (a handle that could not be made) fails again at once.
    if (result == WAIT_FAILED) {
      NKDbgPrintfW(L"\n CamBufferThread: WaitForMultipleObjects FAILED %d", GetLastError());
      break;
    }
    if (result < WAIT_OBJECT_0 + static_cast<DWORD>(n)) emit frameUpdate(static_cast<int>(result - WAIT_OBJECT_0));
  }
  for (int i = 0; i < n; ++i)
    if (handles[i]) CloseHandle(handles[i]);
  QMutexLocker lock(&m_stopLock);
  if (m_hStopEvent) CloseHandle(m_hStopEvent);
  m_hStopEvent = nullptr;
}
