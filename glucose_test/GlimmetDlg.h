// The glucose-meter link test dialog: slot switch, probe cycle on "COM2:" and the
// Infopia and JNJ meter protocols.
#pragma once

#include <cstdint>
#include <ctime>

#include "MySerial.h"
#include "GlimmetMonitor.h"
#include "InfopiaFrame.h"
#include "afxwin.h"
#include "glimmet_resource.h"

// Meter family being probed; on_probe_tick alternates between these two values.
#define METER_JNJ 100
#define METER_INFOPIA 101

// Timer ids passed to SetTimer/KillTimer; they are distinct from the JNJ command ids that
// kDialogTimers also kills as timers.
#define TIMER_GM_DEBOUNCE 2000
#define TIMER_GM_PROBE 36425

// Infopia parser states: on_infopia_byte acts only in T_SENT and S_SENT and drops bytes in the
// others; IDLE is the reset state.
#define INFOPIA_STATE_S_SENT 4
#define INFOPIA_STATE_TIME_SENT 5
#define INFOPIA_STATE_T_SENT 6
#define INFOPIA_STATE_ERS_SENT 7
#define INFOPIA_STATE_IDLE 8

// JNJ command ids held in m_nJnjCommand; NONE (-1) means no request is pending.
#define JNJ_CMD_NONE (-1)
#define JNJ_CMD_DISCONNECT 10
#define JNJ_CMD_READ_VERSION 11
#define JNJ_CMD_READ_SERIAL 12
#define JNJ_CMD_DELETE_RECORDS 13
#define JNJ_CMD_READ_COUNT 14
#define JNJ_CMD_READ_RECORD 15
#define JNJ_CMD_READ_RTC 18
#define JNJ_CMD_WRITE_RTC 19

// Capacity of m_jnjRx, the JNJ receive buffer indexed by m_nJnjRxPos.
#define JNJ_RX_BUFFER_SIZE 1024

class CGlimmetDlg : public CDialog {
 public:
  enum { IDD = IDD_GLIMMET_DIALOG };

  explicit CGlimmetDlg(CWnd* pParent = nullptr);
  ~CGlimmetDlg() override;

 protected:
  // Switch monitor (file-scope state in GlimmetDlg.cpp).
  void start_gluco_monitor(HWND hOwner);
  void stop_gluco_monitor();

  BOOL read_gm_status();
  void close_meter_port();
  void open_meter_port(int nMeterType);

  // Infopia family
  void reset_infopia_state();
  void infopia_retry();
  BOOL send_infopia_t();
  BOOL send_infopia_s();
  BOOL send_infopia_ers();
  BOOL send_infopia_time();
  void on_infopia_byte(BYTE b);
  void on_infopia_header_byte(BYTE b);
  void on_infopia_record_byte(BYTE b);

  // JNJ family
  void reset_jnj_state();
  void jnj_retry();
  void send_jnj_write_rtc();
  void send_jnj_read_rtc();
  void send_jnj_disconnect();
  void send_jnj_read_version();
  void send_jnj_read_serial();
  void send_jnj_read_count();
  void send_jnj_read_record(int nIndex);
  void send_jnj_delete();
  void on_jnj_byte(BYTE b);
  void parse_jnj_frame();
  static int64_t jnj_now_seconds(int64_t* pSeconds);
  static struct tm* jnj_time_to_tm(const int64_t* pSeconds);
  static struct tm* pc_time_to_tm();

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

  afx_msg LRESULT OnGMChange(WPARAM wParam, LPARAM lParam);
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnDestroy();
  afx_msg void OnBnClickedExit();
  afx_msg LRESULT OnSerialByte(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void on_debounce_tick();
  void on_probe_tick();
  void send_jnj_request(const BYTE* frame, DWORD size, LPCWSTR label, int nCommand);
  void release_port_and_monitor();

 protected:
  HICON m_hIcon;
  // Set and cleared within on_debounce_tick around the start of the probe cycle.
  BYTE m_bBusy = 0;
  CMySerial* m_pSerial = nullptr;
  CStatic m_staticText;
  // Number of ports opened by the probe cycle; past kMaxAttempts the cycle stops with the failure
  // text.
  int m_nAttempts = 0;
  // Set by the Infopia parser on the meter's first 'T'; from then on probe ticks re-send 'T' and
  // stop alternating families.
  BYTE m_bAnswered = 0;
  // Selects which parser OnSerialByte feeds and which port settings open_meter_port uses.
  int m_nMeterType = METER_JNJ;

  // Infopia receive state
  int m_nInfopiaState = INFOPIA_STATE_IDLE;
  // The reply header starts with the 'S' at index 0, followed by three count digits at indices 1
  // to 3.
  BYTE m_infopiaHeader[INFOPIA_HEADER_SIZE] = {};
  BYTE m_infopiaRecord[INFOPIA_RECORD_SIZE] = {};
  // One position shared by the three Infopia phases: the bytes after 'T', the header fill and the
  // record fill. Each phase resets it to 0 when it ends.
  int m_nInfopiaPos = 0;
  BYTE m_bInfopiaInReply = 0;
  BYTE m_bInfopiaInRecords = 0;
  // Records announced by the header, and the valid records counted against that number.
  int m_nInfopiaExpected = 0;
  int m_nInfopiaReceived = 0;
  // Once set, bytes that arrive in T_SENT are ignored rather than counted towards the next 'S'.
  BYTE m_bInfopiaHasData = 0;

  // JNJ receive state
  BYTE m_bJnjInFrame = 0;
  int m_nJnjFrameLen = 0;
  BYTE m_jnjRx[JNJ_RX_BUFFER_SIZE] = {};
  int m_nJnjRxPos = 0;
  int m_nJnjCommand = JNJ_CMD_NONE;
  // Index of the record being read, or -1 when no record request is pending.
  int m_nJnjRecordIndex = -1;
  int m_nJnjRecordCount = 0;

 private:
  CFont m_font;
};
