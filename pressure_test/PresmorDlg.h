// CPresmorDlg: the blood-pressure-meter link test. Switches the meter connector
// on, probes COM6 for an A&D or a Jenex meter once a second, starts and stops a
// measurement and shows every reply in its one status text.
#pragma once

#include "afxwin.h"

#include "MySerial.h"
#include "PresmorMonitor.h"
#include "presmor_resource.h"

#define TIMER_BP_PROBE 2324
#define BP_PROBE_PERIOD 1000
#define BP_PROBE_LIMIT 8

#define PROTOCOL_AND 0
#define PROTOCOL_JENEX 1

#define BP_RX_FRAME_SIZE 256

// The exhaust-button monitor's thread body.
DWORD EmergencyThread();

class CPresmorDlg : public CDialog {
 public:
  explicit CPresmorDlg(CWnd* pParent = nullptr);
  ~CPresmorDlg() override;

  enum { IDD = IDD_PRESMOR_DIALOG };

  // Exhaust-button monitor on "SMSWChangeEvent"; it uses only its own state.
  void emergency_monitor(HWND hOwner);
  void stop_emergency_monitor();

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

  // Probe cycle and connector
  void start_bp_detect();
  void scm_bp_on();
  void scm_bp_off();

  // Frames sent to the meter
  void send_jenex_config();
  void send_jenex_start();
  void send_jenex_stop();
  void send_and_config();
  void send_and_patient();
  void send_and_start();
  void send_and_end();

  // Receive assembly
  void jenex_receive(BYTE b);
  void and_receive(BYTE b);
  void parse_and_frame();
  BOOL check_and_frame();
  void reset_and_receiver();

  void send_frame(const BYTE* pFrame, DWORD nLength, const char* pszName);
  void send_stop_of_family();
  void SetStatus(LPCTSTR pszText) { m_staticText.SetWindowText(pszText); }

  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnBnClickedExit();
  afx_msg void OnBnClickedStart();
  afx_msg void OnBnClickedStop();
  afx_msg LRESULT OnSerialByte(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSMSWChange(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

  HICON m_hIcon;
  BYTE m_bConnected;
  int m_nProtocol;
  int m_nProbeCount;
  CMySerial* m_pSerial;
  int m_nRxPos;
  int m_nAndFrameLen;
  BYTE m_bInFrame;
  BYTE m_bFrameComplete;
  BYTE m_rxFrame[BP_RX_FRAME_SIZE];
  CStatic m_staticText;
};
