// CUARTTest: the meter-port loop test and the USB and SD storage test. A port
// test opens COM2 (9600) or COM6 (115200), sends the 9-byte version-request frame
// once a second and passes when the fixture on the port answers "UART Test
// Complete."; ReadThread collects and judges the reply. A storage test waits for
// the volume's folder, then creates, checks and deletes an empty file in it.
#pragma once

#include "afxwin.h"
#include "wincomm.h"

#include <atomic>

#include "TestResult.h"  // the item bits UART_RESULT_*
#include "omnicheck_resource.h"

#define TIMER_UART_SEND 1001
#define UART_SEND_PERIOD 1000
#define UART_SEND_TRIES 10
#define UART_STORAGE_TRIES 10
#define UART_REPLY_SIZE 32

// What the fixture answers the test frame with.
#define UART_TEST_REPLY "UART Test Complete."

class CUARTTest : public CDialog {
  DECLARE_DYNAMIC(CUARTTest)

 public:
  explicit CUARTTest(CWnd* pParent = NULL);
  ~CUARTTest() override;

  enum { IDD = IDD_UART_TEST };

  // The receive thread of an open port test; the argument is the dialog.
  static DWORD WINAPI ReadThread(LPVOID pParam);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;

  afx_msg void OnPaint();
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnBnClickedGlucosePortStart();
  afx_msg void OnBnClickedBpPortStart();
  afx_msg void OnBnClickedUsbStart();
  afx_msg void OnBnClickedSdStart();
  afx_msg void OnBnClickedOk();
  afx_msg void OnBnClickedCancel();
  DECLARE_MESSAGE_MAP()

  BOOL OpenSerialPort(HANDLE* phComm, LPCWSTR pszPort, int nBaudRate);
  void CloseSerialPort(HANDLE hTrace);
  BOOL SendTestFrame(HANDLE hComm);

  // The two port buttons and the two storage buttons share these.
  void StartPortTest(int nPort);
  void RunStorageTest(DWORD dwItem);
  // Ends an open port test as its timer would: timer killed, port closed.
  void EndPortTest();
  int PortLabel() const;
  DWORD PortBit() const;

  int m_nTryCount;  // sends left to the open port test
  std::atomic<DWORD> m_nResult;
  char m_szReply[UART_REPLY_SIZE];
  int m_nPort;
  int m_nBaudRate;
  int m_nDataBits;
  int m_nParity;
  int m_nStopBits;
  std::atomic<BOOL> m_bReplyOk;
  HANDLE m_hComm;
  std::atomic<BOOL> m_bRunning;
  HANDLE m_hReadThread;
};
