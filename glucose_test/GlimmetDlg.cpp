// The dialog frame: start-up, slot switch, probe cycle, receive dispatch, shutdown.
#include "GlimmetDlg.h"

#include "ScmDriver.h"

namespace {

const wchar_t kTextStartup[] =
    L"혈당계를 제품 후면의 삽입부에 연결하세요.\n혈당계 연결 후 커멘트의 변화가 없다면\n스위치 불량입니다.";
const wchar_t kTextSwitchPressed[] = L"혈당 스위치가 눌렸습니다.";
const wchar_t kTextTryInfopia[] = L"혈당 스위치가 눌렸습니다.\n인포피아 혈당계와 연결시도 중입니다.";
const wchar_t kTextTryJnj[] = L"혈당 스위치가 눌렸습니다.\nJNJ 혈당계와 연결시도 중입니다.";
const wchar_t kTextFailed[] = L"혈당계와 연결상태를 확인하신 후 \n재시도하시기 바랍니다.\n테스트 실패";
const wchar_t kTextInfopiaConnected[] = L"인포피아 혈당계와 연결되었습니다.";

// Attempts are counted in on_probe_tick and compared with this limit there.
constexpr int kMaxAttempts = 5;  // the failure text follows the attempt that passes it

// Timers that OnDestroy kills: the probe, the debounce and the JNJ requests.
constexpr UINT_PTR kDialogTimers[] = {TIMER_GM_PROBE,       TIMER_GM_DEBOUNCE,      JNJ_CMD_WRITE_RTC,
                                      JNJ_CMD_READ_VERSION, JNJ_CMD_READ_SERIAL,    JNJ_CMD_DELETE_RECORDS,
                                      JNJ_CMD_READ_COUNT,   JNJ_CMD_READ_RECORD,    JNJ_CMD_READ_RTC};

}  // namespace

// WM_GM_CHANGE arrives from the switch monitor started in OnInitDialog, and WM_SERIAL_RXBYTE
// arrives once for each received byte.
BEGIN_MESSAGE_MAP(CGlimmetDlg, CDialog)
  ON_MESSAGE(WM_GM_CHANGE, &CGlimmetDlg::OnGMChange)
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_BN_CLICKED(IDC_BUTTON_EXIT, &CGlimmetDlg::OnBnClickedExit)
  ON_MESSAGE(WM_SERIAL_RXBYTE, &CGlimmetDlg::OnSerialByte)
END_MESSAGE_MAP()

CGlimmetDlg::CGlimmetDlg(CWnd* pParent) : CDialog(IDD, pParent) {
  // With no application object the icon handle is null, and SetIcon is given that null handle.
  CWinApp* app = AfxGetApp();
  m_hIcon = app ? app->LoadIcon(IDR_MAINFRAME) : nullptr;
}

// The destructor releases as well, so the port and monitor are let go even when OnDestroy has not
// run.
CGlimmetDlg::~CGlimmetDlg() { release_port_and_monitor(); }

// Because m_pSerial is nulled after delete, a second call (OnDestroy, then the destructor) does
// not close or delete the port again.
void CGlimmetDlg::release_port_and_monitor() {
  if (m_pSerial) {
    m_pSerial->ClosePort();
    delete m_pSerial;
    m_pSerial = nullptr;
  }
  stop_gluco_monitor();
}

void CGlimmetDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_STATIC_TEXT, m_staticText);
}

BOOL CGlimmetDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  // The monitor gets this window's handle, which is where the WM_GM_CHANGE messages come from.
  start_gluco_monitor(m_hWnd);
  // The port object is created once and reused across re-initialisation; it is opened only later,
  // by open_meter_port.
  if (!m_pSerial) m_pSerial = new CMySerial();
  reset_infopia_state();
  reset_jnj_state();
  m_nMeterType = METER_JNJ;  // the first probe tick turns to the Infopia family
  // The font is created only when it has no handle yet, so a second OnInitDialog does not create
  // it twice.
  if (!m_font.GetSafeHandle()) m_font.CreatePointFont(200, L"Time New Romans");
  m_staticText.SetFont(&m_font, TRUE);
  m_staticText.SetWindowText(kTextStartup);
  return TRUE;
}

LRESULT CGlimmetDlg::OnGMChange(WPARAM, LPARAM) {
  // A change only counts if the switch still reads pressed; it is read again when the 500 ms
  // debounce timer fires.
  if (read_gm_status()) SetTimer(TIMER_GM_DEBOUNCE, 500);
  return 1;
}

// Returns non-zero when the switch is pressed; if the SCM handle cannot be opened, status stays 0
// and the switch reads as not pressed.
BOOL CGlimmetDlg::read_gm_status() {
  BYTE status = 0;
  HANDLE scm = ScmOpenHandle();
  if (scm == INVALID_HANDLE_VALUE) {
    NKDbgPrintfW(L"INVALID_HANDLE_VALUE\r\n");
  } else {
    DeviceIoControl(scm, IOCTL_SCM_GM_STATUS, nullptr, 0, &status, SCM_GM_STATUS_SIZE, nullptr, nullptr);
    CloseHandle(scm);
  }
  NKDbgPrintfW(L"GM Status = %d,\r\n", status);
  return status != 0;
}

void CGlimmetDlg::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent == TIMER_GM_DEBOUNCE)
    on_debounce_tick();
  else if (nIDEvent == TIMER_GM_PROBE)
    on_probe_tick();
}

// The debounce is one-shot: its timer is killed first, and the probe cycle only starts if the
// switch still reads pressed, after a 1 s pause on the UI thread and then every 2000 ms.
void CGlimmetDlg::on_debounce_tick() {
  KillTimer(TIMER_GM_DEBOUNCE);
  if (m_bBusy == 0 && read_gm_status()) {
    m_bBusy = 1;
    m_staticText.SetWindowText(kTextSwitchPressed);
    Sleep(1000);
    SetTimer(TIMER_GM_PROBE, 2000);
  }
  m_bBusy = 0;
}

void CGlimmetDlg::on_probe_tick() {
  // Once a meter has answered, each tick re-sends the Infopia 'T' instead of switching families.
  if (m_bAnswered == 1) {
    infopia_retry();
    m_staticText.SetWindowText(kTextInfopiaConnected);
    return;
  }
  // The families alternate on each tick; OnInitDialog leaves METER_JNJ, so the first tick tries
  // Infopia.
  if (m_nMeterType == METER_JNJ) {
    m_nMeterType = METER_INFOPIA;
    m_staticText.SetWindowText(kTextTryInfopia);
  } else {
    m_nMeterType = METER_JNJ;
    m_staticText.SetWindowText(kTextTryJnj);
  }
  // The port is closed, given 300 ms, and reopened, so that each family gets its own baud rate.
  close_meter_port();
  Sleep(300);
  open_meter_port(m_nMeterType);
  ++m_nAttempts;
  // m_nAttempts starts at 0: ticks one to five keep probing, and the sixth makes it 6 > 5, so it
  // shows the failure text and stops the probe timer after that sixth open.
  if (m_nAttempts > kMaxAttempts) {
    m_staticText.SetWindowText(kTextFailed);
    KillTimer(TIMER_GM_PROBE);
  }
}

void CGlimmetDlg::close_meter_port() {
  if (m_pSerial) m_pSerial->ClosePort();
}

// The port is opened only when it is closed: 4800 baud for Infopia, 9600 for JNJ. The first
// command follows either way, and send_infopia_t writes nothing while the port is closed.
void CGlimmetDlg::open_meter_port(int nMeterType) {
  if (!m_pSerial) return;
  if (nMeterType == METER_INFOPIA) {
    if (!m_pSerial->IsOpen()) {
      if (m_pSerial->OpenPort(m_hWnd, L"COM2:", 4800, nullptr))
        TRACE(L"infopia COM2 open\r\n");
      else
        TRACE(L"Infopia Serial Port Open Failed\r\n");
    }
    send_infopia_t();
  } else if (nMeterType == METER_JNJ) {
    if (!m_pSerial->IsOpen()) {
      if (m_pSerial->OpenPort(m_hWnd, L"COM2:", 9600, nullptr))
        TRACE(L"jnj COM2 open\r\n");
      else
        TRACE(L"JnJ Serial Port Open Failed\r\n");
    }
    // The command is recorded before sending, so that on_jnj_byte knows which reply it is waiting
    // for.
    m_nJnjCommand = JNJ_CMD_WRITE_RTC;
    send_jnj_write_rtc();
  }
}

LRESULT CGlimmetDlg::OnSerialByte(WPARAM, LPARAM) {
  if (!m_pSerial) return 0;
  // Each message carries one byte, which is traced and then passed to the parser of the current
  // meter type; any other type drops it.
  BYTE b = m_pSerial->GetByte();
  TRACE(L"%02X, ", b);
  if (m_nMeterType == METER_INFOPIA)
    on_infopia_byte(b);
  else if (m_nMeterType == METER_JNJ)
    on_jnj_byte(b);
  return 0;
}

void CGlimmetDlg::OnBnClickedExit() {
  // Closes through the main window when there is one, otherwise through this dialog.
  CWnd* main = AfxGetMainWnd();
  (main ? main : this)->SendMessage(WM_CLOSE);
}

void CGlimmetDlg::OnDestroy() {
  CDialog::OnDestroy();
  release_port_and_monitor();
  // The JNJ command ids are killed as timer ids together with the probe and debounce timers.
  for (UINT_PTR id : kDialogTimers) KillTimer(id);
}
