// CTandrelDlg: construction, the port's life, the module reset and the commands.
#include "TandrelDlg.h"

#include <string_view>
#include <vector>

#include "ScmDriver.h"
#include "Settings.h"

#define WRITE_FAILED_TEXT L"Serial Port WriteData Failed"

CTandrelDlg::CTandrelDlg(CWnd* pParent)
    : CDialog(CTandrelDlg::IDD, pParent),
      m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)),
      m_pSerial(NULL),
      m_bGotCR(0),
      m_bGotLF(0),
      m_bInFrame(0),
      m_bFrameDone(0),
      m_nLink(-1),
      m_nFrameLen(0),
      m_rxList(10),
      m_nRxCount(0),
      m_bDropping(0),
      m_nStep(-1) {
  // The PIN reaches the receive trace before the port opens, so no received byte is traced before
  // masking applies.
  m_strPin = CSuiteSettings::Load().BtPin().c_str();
  m_rxTrace.SetPin(m_strPin.str());
}

CTandrelDlg::~CTandrelDlg() {
  // Closes the port here only when OnDestroy has not already done so.
  if (m_pSerial) ClosePortObject();
}

void CTandrelDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  // Status labels bind to consecutive control IDs from IDC_STATUS_RESET; MarkOK indexes m_status
  // by that same offset.
  for (int i = 0; i < STATUS_LABEL_COUNT; ++i) DDX_Control(pDX, IDC_STATUS_RESET + i, m_status[i]);
  DDX_Control(pDX, IDC_STATUS_CONFIG, m_statusConfig);
}

BEGIN_MESSAGE_MAP(CTandrelDlg, CDialog)
  ON_WM_DESTROY()
  ON_MESSAGE(WM_SERIAL_RXBYTE, &CTandrelDlg::OnSerialByte)
  ON_BN_CLICKED(IDC_BT_RESET, &CTandrelDlg::OnBnClickedBtReset)
  ON_BN_CLICKED(IDC_MUX1, &CTandrelDlg::OnBnClickedMux1)
  ON_BN_CLICKED(IDC_SET_HDP, &CTandrelDlg::OnBnClickedSetHdp)
  ON_BN_CLICKED(IDC_SSP, &CTandrelDlg::OnBnClickedSsp)
  ON_BN_CLICKED(IDC_AUTH, &CTandrelDlg::OnBnClickedAuth)
  ON_BN_CLICKED(IDC_SET_NAME, &CTandrelDlg::OnBnClickedSetName)
  ON_BN_CLICKED(IDC_SET, &CTandrelDlg::OnBnClickedSet)
  ON_BN_CLICKED(IDC_EXIT, &CTandrelDlg::OnBnClickedExit)
  ON_BN_CLICKED(IDC_SET_CONFIG, &CTandrelDlg::OnBnClickedSetConfig)
  ON_COMMAND(IDC_QUERY_CONFIG, &CTandrelDlg::OnBnClickedQueryConfig)
END_MESSAGE_MAP()

BOOL CTandrelDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  // A failed open is only logged: the dialog still runs, and every later write then fails and is
  // logged.
  if (m_pSerial == NULL) m_pSerial = new CMySerial;
  if (!m_pSerial->IsOpen()) {
    if (!m_pSerial->OpenPort(m_hWnd, TANDREL_PORT_NAME, TANDREL_BAUD_RATE, NULL))
      OutputDebugString(L"Serial Port Open Failed");
    else
      TRACE(_T("COM3 open\r\n"));
  }
  return TRUE;
}

void CTandrelDlg::OnDestroy() {
  CDialog::OnDestroy();
  if (m_pSerial) ClosePortObject();
  // Flushing here masks any bytes still held as a possible PIN start instead of leaving them
  // untraced.
  m_rxTrace.Flush();
}

void CTandrelDlg::ClosePortObject() {
  m_pSerial->ClosePort();
  delete m_pSerial;
  // Nulling the pointer lets the destructor, WriteCommand and OnSerialByte see that no port is
  // left.
  m_pSerial = NULL;
}

void CTandrelDlg::WriteCommand(const BYTE* pData, int nLength) {
  // A missing port is logged the same way as a failed write.
  if (m_pSerial == NULL || !m_pSerial->WriteData(pData, static_cast<DWORD>(nLength)))
    OutputDebugString(WRITE_FAILED_TEXT);
}

BOOL CTandrelDlg::HoldsPin(const CString& strText) const {
  return !m_strPin.IsEmpty() && strText.Find(CString(m_strPin.GetString())) >= 0;
}

void CTandrelDlg::SendControlCommand(const char* pszText, int nLength) {
  SendFrame(BT_CONTROL_LINK, pszText, nLength, _T("Send data = "));
}

void CTandrelDlg::SendLinkFrame(const char* pszText, int nLength) {
  // Before any frame has arrived m_nLink is -1, so the link byte sent is 0xFF.
  SendFrame(static_cast<BYTE>(m_nLink & 0xFF), pszText, nLength, _T("\r\nSend data = "));
}

void CTandrelDlg::SendFrame(BYTE link, const char* pszText, int nLength, LPCTSTR pszTraceHead) {
  std::vector<BYTE> frame = bt_make_frame(link, pszText, static_cast<size_t>(nLength));
  WriteCommand(frame.data(), static_cast<int>(frame.size()));
  // The AUTH frame carries the PIN and is never traced, nor any other that holds it.
  std::string_view text(pszText, static_cast<size_t>(nLength));
  // The check runs on the plain text, not the framed bytes, and only after the write, so the frame
  // is sent whether or not it is traced.
  if (text.find(m_strPin.str()) != std::string_view::npos) return;
  TRACE(pszTraceHead);
  for (BYTE b : frame) TRACE(_T("%02X,"), b);
  TRACE(_T("\r\n"));
}

void CTandrelDlg::OnBnClickedBtReset() {
  HANDLE hScm = ScmOpenHandle();
  if (hScm == INVALID_HANDLE_VALUE) {
    NKDbgPrintfW(L"ScmOpenHandle failed!\r\n");
  } else {
    // The module is powered on and then reset; step 0 is set even when the driver handle fails, so
    // a later "READY." still marks the reset label.
    DeviceIoControl(hScm, IOCTL_SCM_BT_ON, NULL, 0, NULL, 0, NULL, NULL);
    DeviceIoControl(hScm, IOCTL_SCM_BT_RESET, NULL, 0, NULL, 0, NULL, NULL);
    CloseHandle(hScm);
  }
  m_nStep = 0;
}

void CTandrelDlg::OnBnClickedMux1() {
  static const char kMux[] = "SET CONTROL MUX 1\r";
  // The MUX command goes out raw, not framed, and sizeof minus one leaves its terminating 0 out;
  // step 1 has no reply check, so the MUX label is set only from the step-6 listing.
  std::vector<BYTE> buffer(kMux, kMux + sizeof kMux - 1);
  WriteCommand(buffer.data(), static_cast<int>(buffer.size()));
  m_nStep = 1;
}

void CTandrelDlg::OnBnClickedSetHdp() {
  // The text goes with its terminating 0x00: 38 bytes.
  CStringA strCommand("SET PROFILE HDP SINK 1F VeloraManager");
  SendControlCommand(strCommand.GetString(), 38);
  m_nStep = 2;
}

void CTandrelDlg::OnBnClickedSsp() {
  CStringA strCommand("SET BT SSP 3 0");
  // Unlike the HDP command, these 14 bytes leave the terminating 0 out.
  SendControlCommand(strCommand.GetString(), 14);
  m_nStep = 3;
}

void CTandrelDlg::OnBnClickedAuth() {
  CStringA strCommand("SET BT AUTH * ");
  strCommand += m_strPin.GetString();
  // The length is taken from the built text, so a PIN of any length is sent whole.
  SendControlCommand(strCommand.GetString(), strCommand.GetLength());
  m_nStep = 4;
}

void CTandrelDlg::OnBnClickedSetName() {
  CStringA strCommand("SET BT NAME VeloraManager");
  SendControlCommand(strCommand.GetString(), 25);
  m_nStep = 5;
}

void CTandrelDlg::OnBnClickedSet() {
  // The bare "SET" frame asks for the module's settings; step 6 checks one reply against several
  // expected lines and can confirm five labels at once.
  std::vector<BYTE> listing = bt_make_frame(BT_CONTROL_LINK, "SET", 3);
  WriteCommand(listing.data(), static_cast<int>(listing.size()));
  m_nStep = 6;
}

void CTandrelDlg::OnBnClickedSetConfig() {
  CStringA strCommand("SET CONTROL CONFIG 0000 0000 0800");
  SendControlCommand(strCommand.GetString(), 33);
  // Replies are held back meanwhile: both frames' replies are checked at step 10.
  Sleep(CONFIG_QUERY_PAUSE);
  OnBnClickedQueryConfig();
}

void CTandrelDlg::OnBnClickedQueryConfig() {
  CStringA strCommand("SET CONTROL CONFIG");
  SendControlCommand(strCommand.GetString(), 18);
  // Reached both from its own command and directly from OnBnClickedSetConfig.
  m_nStep = 10;
}

void CTandrelDlg::OnBnClickedExit() {
  ASSERT(AfxGetApp()->m_pMainWnd != NULL);
  // Closing the main window ends DoModal, and with it the application.
  AfxGetApp()->m_pMainWnd->SendMessage(WM_CLOSE);
}
