// CMySerial: one serial port opened 8N1 at a given speed. A reader thread stores
// every received byte in a 4096-byte ring and hands it to the owner window with
// one synchronous WM_SERIAL_RXBYTE; the handler takes it back with GetByte.
#pragma once

#include "windows.h"

#define WM_SERIAL_RXBYTE (WM_USER + 10)
#define SERIAL_RX_BUFFER_SIZE 4096

typedef void (*SerialRxCallback)(BYTE* pRxBuf, DWORD nWritePos);

class CMySerial {
 public:
  CMySerial();
  ~CMySerial();

  BOOL OpenPort(HWND hOwner, LPCWSTR lpszPortName, DWORD dwBaudRate,
                SerialRxCallback pfnRxCallback);
  void ClosePort();
  BOOL IsOpen();
  BOOL WriteData(const BYTE* pData, DWORD nLength);
  BOOL WriteData(const char* pData, DWORD nLength) {
    return WriteData(reinterpret_cast<const BYTE*>(pData), nLength);
  }
  BYTE GetByte();
  void PutByte(const BYTE* pByte);
  void PutBytes(const BYTE* pBytes, DWORD nCount);
  void CallRxCallback();
  void ClearBuffer();
  void StopThread();

  static DWORD WINAPI ReceiveThread(LPVOID pParam);

  HANDLE m_hPort;
  BOOL m_bOpen;
  BYTE m_rxBuf[SERIAL_RX_BUFFER_SIZE];
  DWORD m_nWritePos;
  HWND m_hOwner;
  SerialRxCallback m_pfnRxCallback;
  int m_nReadPos;

 private:
  CMySerial(const CMySerial&) = delete;
  CMySerial& operator=(const CMySerial&) = delete;

  DWORD m_nOpening;  // number of the opening the reader thread serves
  DWORD m_nUnread;   // bytes stored in the ring and not yet taken by GetByte
};
