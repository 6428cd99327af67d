// CMySerial: the serial port class the meter and module programs compile in.
//
// Two points beyond the plain algorithm:
//  - The reader hands each byte over with SendMessageTimeout in short slices and
//    tests the stop request between slices, so a reader whose owner thread is
//    blocked (in the destructor, or in a pause before a reopening) gives its send
//    up once stopped; a send that timed out was never handled, so nothing is
//    handed over twice.
//  - Each opening has a number. A reader serves the opening that was current when
//    it started and stops as soon as another one is current; it stores a byte only
//    under the module's state lock, and only while its opening is current, so a
//    byte of an old opening never enters the ring of a new one. OpenPort waits a
//    short while for the reader of the previous opening to end, so that its last
//    send is withdrawn before the owner can handle it; should such a message still
//    come, GetByte finds no unread byte for it and leaves the read position alone.
#include "MySerial.h"

#include <atomic>
#include <cstring>
#include <mutex>

CRITICAL_SECTION g_csSerial;
std::atomic<BYTE> g_bStopSerialThread{0};

namespace {

constexpr UINT kSendSliceMs = 20;         // one slice of a hand-over to the owner
constexpr DWORD kPreviousReaderMs = 500;  // OpenPort's wait for the previous reader
constexpr DWORD kFailedWaitPauseMs = 10;  // after a failed event wait, before the next

// Guards the opening numbers, the port and owner as the reader reads them, and
// the ring's positions between the reader and the owner.
std::mutex g_serialState;
DWORD g_nSerialOpenings = 0;
DWORD g_nCurrentOpening = 0;
std::atomic<int> g_nReaders{0};  // reader threads started and not yet ended

HANDLE ReaderEndedEvent() {
  static HANDLE hEvent = CreateEvent(NULL, FALSE, FALSE, NULL);
  return hEvent;
}

// Waits until every reader thread has ended or the time is up.
void WaitForReaders(DWORD dwMilliseconds) {
  DWORD dwStart = GetTickCount();
  while (g_nReaders.load() > 0) {
    DWORD dwSlice = 50;
    if (dwMilliseconds != INFINITE) {
      DWORD dwSpent = GetTickCount() - dwStart;
      if (dwSpent >= dwMilliseconds) return;
      if (dwMilliseconds - dwSpent < dwSlice) dwSlice = dwMilliseconds - dwSpent;
    }
    WaitForSingleObject(ReaderEndedEvent(), dwSlice);
  }
}

bool StoppedLocked(DWORD dwOpening) {
  return g_bStopSerialThread.load() != 0 || dwOpening != g_nCurrentOpening;
}

bool Stopped(DWORD dwOpening) {
  std::lock_guard lock(g_serialState);
  return StoppedLocked(dwOpening);
}

}  // namespace

CMySerial::CMySerial()
    : m_hPort(0), m_bOpen(FALSE), m_nWritePos(0), m_hOwner(NULL), m_pfnRxCallback(0),
      m_nReadPos(0), m_nOpening(0), m_nUnread(0) {
  std::memset(m_rxBuf, 0, sizeof m_rxBuf);
  InitializeCriticalSection(&g_csSerial);
}

CMySerial::~CMySerial() {
  ClosePort();
  // Every reader ever started has been asked to stop; each ends within a send slice.
  WaitForReaders(INFINITE);
  EnterCriticalSection(&g_csSerial);
  LeaveCriticalSection(&g_csSerial);
  DeleteCriticalSection(&g_csSerial);
}

BOOL CMySerial::OpenPort(HWND hOwner, LPCWSTR lpszPortName, DWORD dwBaudRate,
                         SerialRxCallback pfnRxCallback) {
  m_pfnRxCallback = pfnRxCallback;
  if (hOwner == NULL) return FALSE;
  {
    std::lock_guard lock(g_serialState);
    m_hOwner = hOwner;
  }

  HANDLE hPort = CreateFile(lpszPortName, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                            0, NULL);
  if (hPort == INVALID_HANDLE_VALUE) {
    OutputDebugString(L"<CMySerial::OpenPort> FAILED : Couldn't open COM.\r\n");
    return FALSE;
  }
  {
    std::lock_guard lock(g_serialState);
    m_hPort = hPort;
  }
  auto fail = [this, hPort] {
    CloseHandle(hPort);
    std::lock_guard lock(g_serialState);
    m_hPort = 0;
    return FALSE;
  };

  DCB dcb;
  std::memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(hPort, &dcb)) return fail();
  dcb.BaudRate = dwBaudRate;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  if (!SetCommState(hPort, &dcb)) return fail();

  COMMTIMEOUTS timeouts;
  timeouts.ReadIntervalTimeout = 50;
  timeouts.ReadTotalTimeoutMultiplier = 1;
  timeouts.ReadTotalTimeoutConstant = 1000;
  timeouts.WriteTotalTimeoutMultiplier = dwBaudRate ? 19200 / dwBaudRate : 0;
  timeouts.WriteTotalTimeoutConstant = 0;
  if (!SetCommTimeouts(hPort, &timeouts)) return fail();

  SetCommMask(hPort, EV_RXCHAR | EV_CTS);
  SetupComm(hPort, 4096, 4096);
  PurgeComm(hPort, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);

  WaitForReaders(kPreviousReaderMs);
  {
    // The ring is reset before the reader starts, so its first byte cannot be wiped.
    std::lock_guard lock(g_serialState);
    g_bStopSerialThread = 0;
    m_nOpening = g_nCurrentOpening = ++g_nSerialOpenings;
    std::memset(m_rxBuf, 0, sizeof m_rxBuf);
    m_nWritePos = 0;
    m_nReadPos = 0;
    m_nUnread = 0;
  }
  ++g_nReaders;
  HANDLE hThread = CreateThread(NULL, 0, ReceiveThread, this, 0, NULL);
  if (hThread == NULL) {
    --g_nReaders;
    return fail();
  }
  CloseHandle(hThread);
  m_bOpen = TRUE;
  return TRUE;
}

void CMySerial::ClosePort() {
  HANDLE hPort;
  {
    std::lock_guard lock(g_serialState);
    g_bStopSerialThread = 1;
    hPort = m_hPort;
  }
  if (hPort == 0) return;
  m_pfnRxCallback = 0;
  m_bOpen = FALSE;
  SetCommMask(hPort, 0);
  PurgeComm(hPort, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  CloseHandle(hPort);
  std::lock_guard lock(g_serialState);
  m_hPort = 0;
}

BOOL CMySerial::IsOpen() { return m_bOpen; }

BOOL CMySerial::WriteData(const BYTE* pData, DWORD nLength) {
  DWORD dwWritten = 0;
  if (WriteFile(m_hPort, pData, nLength, &dwWritten, NULL)) return TRUE;
  DWORD dwErrors = 0;
  COMSTAT stat;
  ClearCommError(m_hPort, &dwErrors, &stat);
  return FALSE;
}

BYTE CMySerial::GetByte() {
  std::lock_guard lock(g_serialState);
  // No byte of this opening is waiting: the message came from an earlier one.
  if (m_nUnread == 0) return 0;
  --m_nUnread;
  if (m_nReadPos >= SERIAL_RX_BUFFER_SIZE) m_nReadPos = 0;
  return m_rxBuf[m_nReadPos++];
}

void CMySerial::PutByte(const BYTE* pByte) {
  if (m_nWritePos >= SERIAL_RX_BUFFER_SIZE) m_nWritePos = 0;
  m_rxBuf[m_nWritePos++] = *pByte;
  if (m_nUnread < SERIAL_RX_BUFFER_SIZE) ++m_nUnread;
}

void CMySerial::PutBytes(const BYTE* pBytes, DWORD nCount) {
  for (DWORD i = 0; i < nCount; ++i) PutByte(&pBytes[i]);
}

void CMySerial::CallRxCallback() {
  if (m_pfnRxCallback) m_pfnRxCallback(m_rxBuf, m_nWritePos);
}

void CMySerial::ClearBuffer() {
  m_nWritePos = 0;
  m_nReadPos = 0;
  m_nUnread = 0;
  std::memset(m_rxBuf, 0, sizeof m_rxBuf);
}

void CMySerial::StopThread() { g_bStopSerialThread = 1; }

DWORD WINAPI CMySerial::ReceiveThread(LPVOID pParam) {
  CMySerial* pThis = static_cast<CMySerial*>(pParam);
  DWORD dwOpening;
  {
    std::lock_guard lock(g_serialState);
    dwOpening = g_nCurrentOpening;
  }
  auto port = [pThis] {
    std::lock_guard lock(g_serialState);
    return pThis->m_hPort;
  };
  auto owner = [pThis] {
    std::lock_guard lock(g_serialState);
    return pThis->m_hOwner;
  };
  // Stores the byte unless the opening is no longer current.
  auto store = [pThis, dwOpening](BYTE byte) {
    std::lock_guard lock(g_serialState);
    if (StoppedLocked(dwOpening)) return false;
    pThis->PutByte(&byte);
    return true;
  };
  auto deliver = [&] {
    for (;;) {
      HWND hOwner = owner();
      DWORD_PTR dwResult = 0;
      if (SendMessageTimeout(hOwner, WM_SERIAL_RXBYTE, 0, 0, SMTO_NORMAL, kSendSliceMs,
                             &dwResult))
        return;
      if (GetLastError() != ERROR_TIMEOUT || !IsWindow(hOwner)) return;
      if (Stopped(dwOpening)) return;
    }
  };

  EnterCriticalSection(&g_csSerial);
  DWORD dwErrors = 0;
  COMSTAT stat;
  ClearCommError(port(), &dwErrors, &stat);
  while (!Stopped(dwOpening)) {
    DWORD dwEvents = 0;
    if (!WaitCommEvent(port(), &dwEvents, NULL)) {
      // The port is gone or has no mask: look at the stop request again soon.
      Sleep(kFailedWaitPauseMs);
      continue;
    }
    if (!(dwEvents & EV_RXCHAR)) continue;
    for (;;) {
      BYTE byte = 0;
      DWORD dwRead = 0;
      ReadFile(port(), &byte, 1, &dwRead, NULL);
      if (dwRead == 1 && store(byte)) deliver();
      if (Stopped(dwOpening)) goto done;
      if (dwRead != 1) {
        ClearCommError(port(), &dwErrors, &stat);
        break;
      }
    }
  }
done:
  LeaveCriticalSection(&g_csSerial);
  // The object may be gone from here on.
  --g_nReaders;
  SetEvent(ReaderEndedEvent());
  return 0;
}
