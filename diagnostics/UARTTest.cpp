// CUARTTest: the port tests (open, frame per tick, ReadThread's verdict) and the
// storage tests.
#include "UARTTest.h"

#include <stdint.h>
#include <string.h>

#include "JnjFrame.h"
#include "TestFrame.h"
#include "TestResult.h"

namespace {

// Wide characters in the buffer that StartPortTest formats the "COMn:" device name into.
const int kPortNameSize = 260;
const int kReadBufferSize = 256;
// Receive and transmit queue sizes, in bytes, requested from the driver through SetupComm.
const DWORD kQueueSize = 4096;
// Milliseconds RunStorageTest sleeps after each failed folder check; ten checks take about five
// seconds.
const DWORD kStoragePause = 500;
// Milliseconds per wait while CloseSerialPort polls for the reader thread to end.
const DWORD kCloseStep = 100;

// One meter port: its number, speed, label, bit and open trace.
struct PortItem {
  int nPort;
  int nBaudRate;
  int nLabel;
  // dwBit is the bit of m_nResult that ReadThread sets on a matched reply and OnTimer clears when
  // the sends run out; nLabel is the static text that shows the port's progress.
  DWORD dwBit;
  LPCWSTR pszOpenTrace;
};

// Each start button picks its row by port number; the row fixes the speed used for the open and
// the label and bit used afterwards.
const PortItem kPorts[] = {
    {2, 9600, IDC_STATIC_COM2, UART_RESULT_COM2, L"UART1] <Serial Init> Open the COM port.\r\n"},
    {6, 115200, IDC_STATIC_COM6, UART_RESULT_COM6, L"Main] <Serial Init> Open the COM port.\r\n"},
};

// The row of a port number; the dialog only ever holds 2 or 6.
const PortItem& FindPort(int nPort) {
  for (const PortItem& port : kPorts)
    if (port.nPort == nPort) return port;
  // Any other number falls back to the COM2 row.
  return kPorts[0];
}

// One storage volume: its folder, test file, label, bit and texts.
struct StorageItem {
  int nLabel;
  LPCWSTR pszFolder;
  LPCWSTR pszFile;
  DWORD dwBit;
  // pszMissedTrace goes to the debug output after each failed folder check; once the checks run
  // out, pszNotFound goes to the label and pszNotFoundTrace to the debug output.
  LPCWSTR pszMissedTrace;
  LPCWSTR pszNotFound;
  LPCWSTR pszNotFoundTrace;
};

const StorageItem kUsbStorage = {IDC_STATIC_USB,          L"\\하드 디스크",     L"\\하드 디스크\\USBMemoryTest.dat",
                                 UART_RESULT_USB,         L"Cant find folder\r\n", L"USB 인식 실패",
                                 L"USB detect failure\r\n"};
const StorageItem kSdStorage = {IDC_STATIC_SD,           L"\\SDMemory",                   L"\\SDMemory\\SDMemoryTest.dat",
                                UART_RESULT_SD,          L"Can not found SDmemory\r\n", L"SD 인식 실패",
                                L"SD detect failure\r\n"};

// Any item other than the USB bit selects the SD row.
const StorageItem& FindStorage(DWORD dwItem) { return dwItem == kUsbStorage.dwBit ? kUsbStorage : kSdStorage; }

// The low 32 bits of a handle or an address, as the %x traces print them.
UINT Low32(const void* p) { return static_cast<UINT>(reinterpret_cast<uintptr_t>(p)); }

// True for any path whose attributes can be read, whether folder or file.
BOOL Exists(LPCWSTR pszPath) { return GetFileAttributes(pszPath) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

IMPLEMENT_DYNAMIC(CUARTTest, CDialog)

CUARTTest::CUARTTest(CWnd* pParent)
    : CDialog(CUARTTest::IDD, pParent),
      m_nTryCount(UART_SEND_TRIES),
      m_nResult(0),
      m_nPort(2),
      m_nBaudRate(9600),
      m_nDataBits(8),
      m_nParity(0),
      m_nStopBits(1),
      m_bReplyOk(FALSE),
      m_hComm(NULL),
      m_bRunning(FALSE),
      m_hReadThread(NULL) {
  memset(m_szReply, 0, sizeof(m_szReply));
}

// A dialog that ended without OK or Cancel must not leave its reader behind.
CUARTTest::~CUARTTest() {
  if (m_hReadThread != NULL) CloseSerialPort(m_hComm);
}

BEGIN_MESSAGE_MAP(CUARTTest, CDialog)
  ON_WM_ERASEBKGND()
  ON_WM_DESTROY()
  ON_WM_PAINT()
  ON_BN_CLICKED(IDC_BTN_COM2_START, &CUARTTest::OnBnClickedGlucosePortStart)
  ON_BN_CLICKED(IDC_BTN_COM6_START, &CUARTTest::OnBnClickedBpPortStart)
  ON_BN_CLICKED(IDOK, &CUARTTest::OnBnClickedOk)
  ON_BN_CLICKED(IDCANCEL, &CUARTTest::OnBnClickedCancel)
  ON_BN_CLICKED(IDC_BTN_USB_START, &CUARTTest::OnBnClickedUsbStart)
  ON_BN_CLICKED(IDC_BTN_SD_START, &CUARTTest::OnBnClickedSdStart)
  ON_WM_TIMER()
END_MESSAGE_MAP()

LRESULT CUARTTest::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CUARTTest::OnInitDialog() {
  CDialog::OnInitDialog();
  SetupTestDialog(this);
  // Every DoModal runs this, so the reply, thread, try and result state start over as the
  // constructor set them.
  m_bReplyOk = FALSE;
  m_hComm = NULL;
  m_bRunning = FALSE;
  m_hReadThread = NULL;
  memset(m_szReply, 0, sizeof(m_szReply));
  m_nTryCount = UART_SEND_TRIES;
  m_nResult = 0;
  return TRUE;
}

// Nothing is drawn; the paint DC only validates the client area.
void CUARTTest::OnPaint() { CPaintDC dc(this); }

int CUARTTest::PortLabel() const { return FindPort(m_nPort).nLabel; }

DWORD CUARTTest::PortBit() const { return FindPort(m_nPort).dwBit; }

void CUARTTest::OnBnClickedGlucosePortStart() { StartPortTest(2); }

void CUARTTest::OnBnClickedBpPortStart() { StartPortTest(6); }

void CUARTTest::StartPortTest(int nPort) {
  // A click while a port test is still waiting for its reply is ignored.
  if (m_bRunning && !m_bReplyOk) return;
  // A matched test not yet closed by its tick is closed now, as the tick would.
  if (m_bRunning) EndPortTest();

  m_nPort = nPort;
  m_nBaudRate = FindPort(nPort).nBaudRate;
  m_nDataBits = 8;
  m_nParity = 0;
  m_nStopBits = 1;
  m_nTryCount = UART_SEND_TRIES;

  WCHAR szPort[kPortNameSize];
  memset(szPort, 0, sizeof(szPort));
  wsprintf(szPort, L"COM%d:", m_nPort);
  m_bReplyOk = FALSE;

  const PortItem& port = FindPort(m_nPort);
  if (!OpenSerialPort(&m_hComm, szPort, m_nBaudRate)) {
    m_bRunning = FALSE;
    SetDlgItemText(port.nLabel, L"열기 실패");
    return;
  }
  // The reader collects from the start of a zeroed reply and runs while m_bRunning is set.
  memset(m_szReply, 0, sizeof(m_szReply));
  // The flag must be set before the thread starts, or its loop would find it clear and end at
  // once; the thread also reads m_hComm, which is opened just above.
  m_bRunning = TRUE;
  m_hReadThread = CreateThread(NULL, 0, &CUARTTest::ReadThread, this, 0, NULL);
  if (m_hReadThread == NULL) {
    m_bRunning = FALSE;
    // Without a reader the port is closed here directly; no timer has been started yet.
    CloseHandle(m_hComm);
    m_hComm = NULL;
    return;
  }
  NKDbgPrintfW(port.pszOpenTrace);
  // The first send comes one period after the open. With UART_SEND_TRIES at 10, ticks 1 to 10 each
  // send a frame and tick 11 finds the count at 0 and ends the test, about 11 seconds after the
  // open unless a reply matches first.
  SetTimer(TIMER_UART_SEND, UART_SEND_PERIOD);
  SetDlgItemText(port.nLabel, L"열기 성공");
}

BOOL CUARTTest::OpenSerialPort(HANDLE* phComm, LPCWSTR pszPort, int nBaudRate) {
  NKDbgPrintfW(L"\r\nUARTTest] Serial Port : %s, Baudrate : %d \r\n", pszPort, nBaudRate);
  HANDLE hComm = CreateFile(pszPort, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (hComm == INVALID_HANDLE_VALUE) {
    NKDbgPrintfW(L"UARTTest] <Serial Init> FAILED : Couldn't open the COM port.\r\n");
    return FALSE;
  }

  DCB dcb;
  memset(&dcb, 0, sizeof(dcb));
  dcb.DCBlength = sizeof(dcb);
  GetCommState(hComm, &dcb);
  dcb.BaudRate = static_cast<DWORD>(nBaudRate);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  if (!SetCommState(hComm, &dcb)) {
    NKDbgPrintfW(L"UARTTest]<Serial Init> FAILED : Couldn't set COM state.\r\n");
    CloseHandle(hComm);
    return FALSE;
  }

  COMMTIMEOUTS timeouts;
  // ReadFile returns once 50 ms pass between bytes, or after 1 ms per requested byte; ReadThread
  // asks only for what is already queued.
  timeouts.ReadIntervalTimeout = 50;
  timeouts.ReadTotalTimeoutMultiplier = 1;
  timeouts.ReadTotalTimeoutConstant = 0;
  // Integer milliseconds per written byte: 19200 / 9600 gives 2 for COM2, and 19200 / 115200 gives
  // 0 for COM6, where, with the constant also 0, a write has no total timeout.
  timeouts.WriteTotalTimeoutMultiplier = static_cast<DWORD>(19200 / nBaudRate);
  timeouts.WriteTotalTimeoutConstant = 0;
  if (!SetCommTimeouts(hComm, &timeouts)) {
    CloseHandle(hComm);
    return FALSE;
  }

  PurgeComm(hComm, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  // ReadThread wakes on received characters and CTS changes but reads only after an EV_RXCHAR
  // event.
  SetCommMask(hComm, EV_RXCHAR | EV_CTS);
  SetupComm(hComm, kQueueSize, kQueueSize);
  *phComm = hComm;
  // Traces the address of the caller's handle variable and the new handle value.
  NKDbgPrintfW(L"\r\nUARTTest] Serial Port handle : %x/%x\r\n", Low32(phComm), Low32(hComm));
  return TRUE;
}

BOOL CUARTTest::SendTestFrame(HANDLE hComm) {
  DWORD dwWritten = 0;
  return WriteFile(hComm, kJnjReadVersionFrame, sizeof(kJnjReadVersionFrame), &dwWritten, NULL);
}

void CUARTTest::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent == TIMER_UART_SEND) {
    // ReadThread matched the reply since the last tick; the test ends on this tick and keeps the
    // bit the reader set.
    if (m_bReplyOk) {
      KillTimer(TIMER_UART_SEND);
      CloseSerialPort(m_hComm);
    } else if (m_nTryCount != 0) {
      BOOL bSent = SendTestFrame(m_hComm);
      --m_nTryCount;
      SetDlgItemText(PortLabel(), bSent ? L"보내기 성공" : L"보내기 실패");
    } else {
      KillTimer(TIMER_UART_SEND);
      CloseSerialPort(m_hComm);
      // Clearing the bit revokes a pass this port earned in an earlier test within this dialog.
      m_nResult.fetch_and(~PortBit());
      SetDlgItemText(PortLabel(), L"테스트 오류");
    }
  }
  CDialog::OnTimer(nIDEvent);
}

DWORD WINAPI CUARTTest::ReadThread(LPVOID pParam) {
  CUARTTest* pDlg = static_cast<CUARTTest*>(pParam);
  HANDLE hComm = pDlg->m_hComm;
  // The bit is fixed when the thread starts, so a later change of m_nPort does not move it.
  const DWORD dwBit = pDlg->PortBit();
  // 19 for "UART Test Complete.", whose only full stop is its last character.
  const size_t nReplyLength = strlen(UART_TEST_REPLY);
  size_t nCollected = 0;  // characters in m_szReply
  DWORD dwErrors = 0;
  COMSTAT stat;

  // Clears any line error left from before, so the first wait and read can proceed.
  ClearCommError(hComm, &dwErrors, &stat);
  while (pDlg->m_bRunning) {
    DWORD dwEvents = 0;
    // A wait that fails (the port closed under it) counts as an event without bytes.
    if (!WaitCommEvent(hComm, &dwEvents, NULL)) dwEvents = 0;
    if ((dwEvents & EV_RXCHAR) == 0) continue;
    for (;;) {
      BYTE buffer[kReadBufferSize];
      memset(buffer, 0, sizeof(buffer));
      memset(&stat, 0, sizeof(stat));
      ClearCommError(hComm, &dwErrors, &stat);
      NKDbgPrintfW(L"length : %d ", static_cast<int>(stat.cbInQue));
      if (stat.cbInQue == 0) break;
      // At most 256 bytes are read at a time; the inner loop reads again until the queue reports
      // empty.
      DWORD dwWant = stat.cbInQue < sizeof(buffer) ? stat.cbInQue : static_cast<DWORD>(sizeof(buffer));
      DWORD dwRead = 0;
      if (!ReadFile(hComm, buffer, dwWant, &dwRead, NULL) || dwRead == 0) break;
      for (DWORD i = 0; i < dwRead; ++i) {
        // Room for 31 characters; a full stop ends the collection whether stored or not.
        if (nCollected < UART_REPLY_SIZE - 1) pDlg->m_szReply[nCollected++] = static_cast<char>(buffer[i]);
        if (buffer[i] != '.') continue;
        // A match needs exactly the reply with nothing before it: "UART Test Complete." collects
        // 19 characters and matches, while "xUART Test Complete." collects 20 and is discarded at
        // its full stop.
        if (nCollected == nReplyLength && memcmp(pDlg->m_szReply, UART_TEST_REPLY, nReplyLength) == 0) {
          pDlg->m_nResult.fetch_or(dwBit);
          pDlg->m_bReplyOk = TRUE;
        }
        memset(pDlg->m_szReply, 0, sizeof(pDlg->m_szReply));
        nCollected = 0;
        break;  // the rest of this read is dropped
      }
    }
    // The receive side is not purged here: a reply byte that came meanwhile stays queued.
    ClearCommError(hComm, &dwErrors, &stat);
  }
  NKDbgPrintfW(L"UARTTest] Close ReadThread.\r\n");
  return 1;
}

void CUARTTest::CloseSerialPort(HANDLE hTrace) {
  // Closing the handle first lets a WaitCommEvent blocked in ReadThread return, so the thread can
  // see m_bRunning cleared and leave its loop.
  CloseHandle(m_hComm);
  m_bRunning = FALSE;
  m_bReplyOk = FALSE;
  if (m_hReadThread != NULL) {
    // Polls in 100 ms steps until the reader has returned; after that the reader no longer touches
    // the dialog.
    while (WaitForSingleObject(m_hReadThread, kCloseStep) == WAIT_TIMEOUT) {
    }
    CloseHandle(m_hReadThread);
    m_hReadThread = NULL;
  }
  SetDlgItemText(PortLabel(), L"테스트 완료");
  NKDbgPrintfW(L"\r\nUARTTest] Serial Port Close COM%d:\r\n", m_nPort);
  // hTrace is used only by this trace.
  NKDbgPrintfW(L"\r\nUARTTest] Serial Port Close : 0x%x,  0x%x\r\n", Low32(hTrace), Low32(m_hComm));
}

void CUARTTest::EndPortTest() {
  KillTimer(TIMER_UART_SEND);
  CloseSerialPort(m_hComm);
}

void CUARTTest::OnBnClickedUsbStart() { RunStorageTest(UART_RESULT_USB); }

void CUARTTest::OnBnClickedSdStart() { RunStorageTest(UART_RESULT_SD); }

void CUARTTest::RunStorageTest(DWORD dwItem) {
  const StorageItem& item = FindStorage(dwItem);
  SetDlgItemText(item.nLabel, L"테스트를 시작합니다.");
  // The bit is cleared first, so any failure below leaves this volume failed even if it passed
  // before.
  m_nResult.fetch_and(~item.dwBit);

  // The search keeps its own count: a port test waiting meanwhile keeps its sends.
  int nTries = UART_STORAGE_TRIES;
  // Each check costs one try. A folder found on the third check leaves nTries at 7, which the
  // trace prints; a folder that appears only on the tenth check leaves 0 and still passes, while
  // ten misses, each followed by a pause, set -1.
  for (;;) {
    --nTries;
    if (Exists(item.pszFolder)) break;
    NKDbgPrintfW(item.pszMissedTrace);
    Sleep(kStoragePause);
    if (nTries == 0) {
      nTries = -1;
      break;
    }
  }
  NKDbgPrintfW(L"count : %d\r\n", nTries);
  if (nTries == -1) {
    SetDlgItemText(item.nLabel, item.pszNotFound);
    NKDbgPrintfW(item.pszNotFoundTrace);
    return;
  }

  // CREATE_NEW fails on an existing file, so a file left from an earlier run is removed first.
  if (Exists(item.pszFile)) DeleteFile(item.pszFile);
  // The file is created empty; the volume passes when the file appears, is closed, and then goes
  // away on deletion.
  HANDLE hFile = CreateFile(item.pszFile, GENERIC_READ, FILE_SHARE_READ, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (hFile == INVALID_HANDLE_VALUE) {
    SetDlgItemText(item.nLabel, L"파일 생성 실패");
    return;
  }
  CloseHandle(hFile);
  if (!Exists(item.pszFile)) {
    SetDlgItemText(item.nLabel, L"파일 생성 실패");
    return;
  }
  SetDlgItemText(item.nLabel, L"파일 생성 성공");
  DeleteFile(item.pszFile);
  if (Exists(item.pszFile)) {
    SetDlgItemText(item.nLabel, L"파일 삭제 실패");
    return;
  }
  m_nResult.fetch_or(item.dwBit);
  SetDlgItemText(item.nLabel, L"테스트 완료");
}

void CUARTTest::OnBnClickedOk() {
  // The reader is stopped before the result is read, so a late match cannot set a bit after the
  // result is reported.
  if (m_bRunning) EndPortTest();
  const DWORD dwResult = CompleteTestResult(TEST_UART, m_nResult);
  m_nResult = dwResult;
  SendTestResult(this, TEST_UART, dwResult);
  OnOK();
}

void CUARTTest::OnBnClickedCancel() {
  if (m_bRunning) EndPortTest();
  // Cancel reports no item passed, whatever m_nResult held.
  m_nResult = 0;
  SendTestResult(this, TEST_UART, 0);
  OnCancel();
}
