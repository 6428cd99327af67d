// The dialog: start-up, probe cycle, buttons, exhaust button and shutdown.
#include "PresmorDlg.h"

#include <cstring>

#include "ScmDriver.h"
#include "wincomm.h"

// Starts as not connected and on the A&D family; the serial port object is made in OnInitDialog,
// not here.
CPresmorDlg::CPresmorDlg(CWnd* pParent)
    : CDialog(CPresmorDlg::IDD, pParent),
      m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)),
      m_bConnected(0),
      m_nProtocol(PROTOCOL_AND),
      m_nProbeCount(0),
      m_pSerial(nullptr),
      m_nRxPos(0),
      m_nAndFrameLen(0),
      m_bInFrame(0),
      m_bFrameComplete(0) {}

// Frees the port only if OnDestroy has not already done so; OnDestroy nulls m_pSerial after
// closing it.
CPresmorDlg::~CPresmorDlg() {
  if (m_pSerial) {
    m_pSerial->ClosePort();
    delete m_pSerial;
    m_pSerial = nullptr;
  }
  stop_emergency_monitor();
}

void CPresmorDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_STATIC_TEXT, m_staticText);
}

// WM_SERIAL_RXBYTE arrives once per received byte; WM_SMSW_CHANGE is posted by the exhaust-button
// monitor thread.
BEGIN_MESSAGE_MAP(CPresmorDlg, CDialog)
  ON_WM_DESTROY()
  ON_WM_TIMER()
  ON_BN_CLICKED(IDC_BUTTON_EXIT, &CPresmorDlg::OnBnClickedExit)
  ON_BN_CLICKED(IDC_BUTTON_START, &CPresmorDlg::OnBnClickedStart)
  ON_BN_CLICKED(IDC_BUTTON_STOP, &CPresmorDlg::OnBnClickedStop)
  ON_MESSAGE(WM_SERIAL_RXBYTE, &CPresmorDlg::OnSerialByte)
  ON_MESSAGE(WM_SMSW_CHANGE, &CPresmorDlg::OnSMSWChange)
END_MESSAGE_MAP()

namespace {

// The status text's 20 pt font: made once, kept until the program ends.
CFont* status_font() {
  // The static local is initialised once, on first call, and the font is never deleted.
  // CreatePointFont takes tenths of a point, so 200 gives 20 pt.
  static CFont* const pFont = [] {
    CFont* font = new CFont;
    font->CreatePointFont(200, _T("Time New Romans"));
    return font;
  }();
  return pFont;
}

}  // namespace

BOOL CPresmorDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  // The monitor starts first, then the connector is switched on before the port opens, so the
  // meter is powered when probing begins.
  emergency_monitor(GetSafeHwnd());
  scm_bp_on();

  if (!m_pSerial) m_pSerial = new CMySerial();
  if (!m_pSerial->IsOpen()) {
    // COM6 at 19200 baud, with this dialog as the window that receives the byte messages. A failed
    // open is only traced; later sends then fail inside send_frame.
    if (m_pSerial->OpenPort(GetSafeHwnd(), L"COM6:", 19200, nullptr))
      TRACE(_T("COM6 open\r\n"));
    else
      TRACE(_T("Serial Port Open Failed"));
  }

  m_staticText.SetFont(status_font(), TRUE);

  // Probing starts last, once the port and the status font are in place.
  start_bp_detect();
  return TRUE;
}

// The first probe goes out at once as A&D config; the timer then alternates the families once a
// second.
void CPresmorDlg::start_bp_detect() {
  SetStatus(L"혈압계와 연결중입니다..\n메시지가 바뀔때까지 잠시 기다리세요..\n"
            L"혈압계와 연결되면 시작 버튼을 눌러 테스트를 시작해 주세요..");
  m_nProbeCount = 0;
  m_nProtocol = PROTOCOL_AND;
  m_bConnected = 0;
  send_and_config();
  SetTimer(TIMER_BP_PROBE, BP_PROBE_PERIOD);
}

// Trace from A&D: tick 1 sends Jenex, tick 2 A&D, and so on; at tick 9 the count is 9, above the
// limit of 8, so after that tick's Jenex config the timer stops, leaving m_nProtocol on Jenex.
void CPresmorDlg::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != TIMER_BP_PROBE) return;
  // A&D connection kills the timer in parse_and_frame, but a Jenex connection only sets
  // m_bConnected, so this tick stops the timer and shows the start text.
  if (m_bConnected) {
    KillTimer(TIMER_BP_PROBE);
    SetStatus(L"시작 버튼을 눌러 테스트를 시작하세요.");
    return;
  }
  ++m_nProbeCount;
  // The family switches before its config goes out, so replies to that frame reach the matching
  // receiver in OnSerialByte.
  m_nProtocol = m_nProtocol == PROTOCOL_AND ? PROTOCOL_JENEX : PROTOCOL_AND;
  if (m_nProtocol == PROTOCOL_AND)
    send_and_config();
  else
    send_jenex_config();
  if (m_nProbeCount > BP_PROBE_LIMIT) {
    KillTimer(TIMER_BP_PROBE);
    SetStatus(L"혈압계 연결이 되어있지 않습니다.\n실패");
  }
}

// The start frame follows whichever family was probed or connected last.
void CPresmorDlg::OnBnClickedStart() {
  if (m_nProtocol == PROTOCOL_AND)
    send_and_start();
  else if (m_nProtocol == PROTOCOL_JENEX)
    send_jenex_start();
}

void CPresmorDlg::OnBnClickedStop() { send_stop_of_family(); }

// m_pMainWnd is this dialog, so WM_CLOSE ends DoModal in InitInstance.
void CPresmorDlg::OnBnClickedExit() { AfxGetApp()->m_pMainWnd->SendMessage(WM_CLOSE, 0, 0); }

// Cycles the connector off and on, then sends the current family's stop or end frame.
LRESULT CPresmorDlg::OnSMSWChange(WPARAM, LPARAM) {
  SetStatus(L"배기버튼이 눌렸습니다.");
  scm_bp_off();
  scm_bp_on();
  send_stop_of_family();
  return 1;
}

namespace {

// The connector: one short opening of the system control driver per call.
BOOL scm_call(DWORD code) {
  // DeviceIoControl's result is ignored, so TRUE means only that the driver handle opened.
  HANDLE h = ScmOpenHandle();
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  DeviceIoControl(h, code, nullptr, 0, nullptr, 0, nullptr, nullptr);
  CloseHandle(h);
  return TRUE;
}

}  // namespace

void CPresmorDlg::scm_bp_on() {
  // An open failure here shows the not-connected text; the off path below only prints a debug
  // line.
  if (!scm_call(IOCTL_SCM_BP_ON)) SetStatus(L"혈압계 연결이 되어있지 않습니다.");
}

void CPresmorDlg::scm_bp_off() {
  if (!scm_call(IOCTL_SCM_BP_OFF)) NKDbgPrintfW(L"ScmOpenHandle failed!\r\n");
}

namespace {

// Closing purges the port's output; give the stop frame a short while to leave
// first, so that the meter is not left pumping the cuff.
void let_output_drain(CMySerial* pSerial) {
  // At most 20 polls of 5 ms, so closing waits about 100 ms at most.
  constexpr int kPolls = 20;
  constexpr DWORD kPollMs = 5;
  if (!pSerial || !pSerial->IsOpen()) return;
  for (int i = 0; i < kPolls; ++i) {
    COMSTAT stat{};
    DWORD errors = 0;
    // Stops early once the output queue is empty, or if the port state cannot be read.
    if (!ClearCommError(pSerial->m_hPort, &errors, &stat) || stat.cbOutQue == 0) return;
    Sleep(kPollMs);
  }
}

}  // namespace

// Order matters: the stop frame goes out while the port is still open, then drains, then the port
// closes, and only then is the connector switched off and the monitor stopped.
void CPresmorDlg::OnDestroy() {
  CDialog::OnDestroy();
  send_stop_of_family();
  let_output_drain(m_pSerial);
  if (m_pSerial) {
    m_pSerial->ClosePort();
    delete m_pSerial;
    m_pSerial = nullptr;
  }
  scm_bp_off();
  stop_emergency_monitor();
}
