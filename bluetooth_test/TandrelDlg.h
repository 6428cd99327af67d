// CTandrelDlg: the Bluetooth module set-up test. Each button sends one command to
// the module on COM3 and records it in m_nStep; the module's framed replies are
// checked against that step and confirm settings by setting their labels to "OK".
#pragma once

#include "afxwin.h"

#include "BtFrame.h"
#include "MySerial.h"
#include "PinMaskedTrace.h"
#include "tandrel_resource.h"

#define TANDREL_PORT_NAME _T("COM3:")
#define TANDREL_BAUD_RATE 115200
#define CONFIG_QUERY_PAUSE 300  // ms between the configuration command and its query

#define STATUS_LABEL_COUNT 6

class CTandrelDlg : public CDialog {
 public:
  explicit CTandrelDlg(CWnd* pParent = nullptr);
  ~CTandrelDlg() override;

  enum { IDD = IDD_TANDREL_DIALOG };

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

  // Frames on the module's links
  void SendControlCommand(const char* pszText, int nLength);
  void SendLinkFrame(const char* pszText, int nLength);

  // Receiver
  afx_msg LRESULT OnSerialByte(WPARAM wParam, LPARAM lParam);
  void ProcessFrame();
  void ProcessTextLine(int nCount);
  void CheckReply(CString& strReply);

  afx_msg void OnDestroy();
  afx_msg void OnBnClickedBtReset();
  afx_msg void OnBnClickedMux1();
  afx_msg void OnBnClickedSetHdp();
  afx_msg void OnBnClickedSsp();
  afx_msg void OnBnClickedAuth();
  afx_msg void OnBnClickedSetName();
  afx_msg void OnBnClickedSet();
  afx_msg void OnBnClickedSetConfig();
  afx_msg void OnBnClickedQueryConfig();
  afx_msg void OnBnClickedExit();
  DECLARE_MESSAGE_MAP()

  void SendFrame(BYTE link, const char* pszText, int nLength, LPCTSTR pszTraceHead);
  void WriteCommand(const BYTE* pData, int nLength);
  void ClosePortObject();
  void ResetFrame();
  // Empties the list of a line or frame longer than any the module sends; the rest
  // of it is skipped up to its end.
  void DropOverlong();
  void MarkOK(int nLabelId);
  // The PIN must never reach a trace: texts that hold it are not traced.
  BOOL HoldsPin(const CString& strText) const;

  HICON m_hIcon;
  CMySerial* m_pSerial;
  BYTE m_bGotCR;
  BYTE m_bGotLF;
  BYTE m_bInFrame;
  BYTE m_bFrameDone;
  int m_nLink;
  int m_nFrameLen;
  CList<BYTE, BYTE> m_rxList;
  int m_nRxCount;
  BYTE m_bDropping;  // skipping the rest of an overlong line or frame
  int m_nStep;
  CStatic m_status[STATUS_LABEL_COUNT];
  CStatic m_statusConfig;

  CStringA m_strPin;            // the pairing PIN, four decimal digits
  CPinMaskedTrace m_rxTrace;    // the received-byte trace
};
