// CTandrelDlg's receiver: lines until the first frame start byte, frames from then
// on; each control-link frame's payload becomes a reply text checked against the
// step of the last command sent.
#include "TandrelDlg.h"

namespace {

// The texts a reply is searched for, by step, and the label each one confirms.
// A null text stands for the AUTH line, built from the PIN setting.
struct ReplyCheck {
  int nStep;
  LPCTSTR pszExpected;
  int nLabelId;
};

const ReplyCheck kReplyChecks[] = {
    {0, _T("READY."), IDC_STATUS_RESET},
    {2, _T("SET PROFILE HDP SINK 1f VeloraManager"), IDC_STATUS_HDP},
    {3, _T("SET BT SSP 3 0"), IDC_STATUS_SSP},
    {4, nullptr, IDC_STATUS_AUTH},
    {5, _T("SET BT NAME VeloraManager"), IDC_STATUS_NAME},
    {6, _T("SET CONTROL MUX 1"), IDC_STATUS_MUX},
    {6, _T("SET PROFILE HDP SINK 1f VeloraManager"), IDC_STATUS_HDP},
    {6, _T("SET BT SSP 3 0"), IDC_STATUS_SSP},
    {6, nullptr, IDC_STATUS_AUTH},
    {6, _T("SET BT NAME VeloraManager"), IDC_STATUS_NAME},
    {10, _T("SET CONTROL CONFIG 0000 0000 0900"), IDC_STATUS_CONFIG},
};

// The most the receiver keeps: the module's largest frame, start byte to trailer.
// No line or frame the module sends is longer.
constexpr INT_PTR kMaxKept = BT_MAX_PAYLOAD + BT_FRAME_OVERHEAD;

BOOL TakeHead(CList<BYTE, BYTE>& list, BYTE& b) {
  if (list.IsEmpty()) return FALSE;
  b = list.RemoveHead();
  return TRUE;
}

}  // namespace

void CTandrelDlg::ResetFrame() {
  m_nRxCount = 0;
  m_nLink = -1;
  m_nFrameLen = 0;
  m_bInFrame = 1;
  m_bFrameDone = 0;
  m_bDropping = 0;
}

void CTandrelDlg::DropOverlong() {
  TRACE(_T("\r\nreceiver: %d bytes dropped, longer than any reply\r\n"), static_cast<int>(m_rxList.GetCount()));
  m_rxList.RemoveAll();
  m_bDropping = 1;
}

LRESULT CTandrelDlg::OnSerialByte(WPARAM, LPARAM) {
  BYTE b = m_pSerial ? m_pSerial->GetByte() : 0;
  m_rxTrace.Byte(b);
  if (b == BT_FRAME_START) {
    ResetFrame();
    m_rxList.RemoveAll();
  }
  if (m_bInFrame) {
    if (m_bDropping) return 0;  // until the next start byte
    if (m_rxList.GetCount() >= kMaxKept) {
      DropOverlong();
      return 0;
    }
    m_rxList.AddTail(b);
    if (m_nRxCount == 1)
      m_nLink = b;
    else if (m_nRxCount == 2)
      m_nFrameLen = bt_payload_length(b, 0);
    else if (m_nRxCount == 3)
      m_nFrameLen += b;
    if (m_nRxCount == 3 && m_nFrameLen > BT_MAX_PAYLOAD) {
      DropOverlong();
      return 0;
    }
    if (m_nRxCount - 3 == m_nFrameLen) m_bFrameDone = 1;
    ++m_nRxCount;
    if (m_bFrameDone && b == bt_trailer(static_cast<BYTE>(m_nLink & 0xFF))) {
      ProcessFrame();
      ResetFrame();  // the list keeps what is left until the next start byte
    }
  } else {
    if (b == 0x0D) m_bGotCR = 1;
    if (m_bGotCR && b == 0x0A) m_bGotLF = 1;
    const BOOL bLineEnd = m_bGotCR && m_bGotLF;
    if (bLineEnd) m_bGotCR = 0, m_bGotLF = 0;
    if (m_bDropping) {
      // The rest of an overlong line goes, its end included.
      if (bLineEnd) m_bDropping = 0;
      return 0;
    }
    if (m_rxList.GetCount() >= kMaxKept) {
      DropOverlong();
      if (bLineEnd) m_bDropping = 0;
      m_nRxCount = 0;
      return 0;
    }
    m_rxList.AddTail(b);
    ++m_nRxCount;
    if (bLineEnd) {
      ProcessTextLine(m_nRxCount);
      m_nRxCount = 0;
    }
  }
  return 0;
}

void CTandrelDlg::ProcessFrame() {
  int nLength = 0;
  BYTE b = 0;
  if (TakeHead(m_rxList, b) && b == BT_FRAME_START && TakeHead(m_rxList, b) && b == (m_nLink & 0xFF)) {
    BYTE flags = 0;
    if (TakeHead(m_rxList, flags) && flags != 0) nLength = bt_payload_length(flags, 0);
    if (TakeHead(m_rxList, b)) nLength += b;
  }
  const BOOL bControlLink = (m_nLink & 0xFF) == BT_CONTROL_LINK;
  CString strReply;
  for (int i = 0; i < nLength && TakeHead(m_rxList, b); ++i)
    if (bControlLink) strReply.AppendFormat(_T("%c"), b);
  CheckReply(strReply);
  if (!HoldsPin(strReply)) TRACE(_T("--receiveList = %s--\r\n"), strReply.GetString());
}

void CTandrelDlg::ProcessTextLine(int nCount) {
  CString strLine;
  BYTE b = 0;
  for (int i = 0; i < nCount && TakeHead(m_rxList, b); ++i) strLine.AppendFormat(_T("%c"), b);
  if (!HoldsPin(strLine)) TRACE(_T("--receiveList = %s--\r\n"), strLine.GetString());
}

void CTandrelDlg::CheckReply(CString& strReply) {
  const CString strAuthLine = CString(_T("SET BT AUTH * ")) + CString(m_strPin.GetString());
  for (const ReplyCheck& check : kReplyChecks) {
    if (check.nStep != m_nStep) continue;
    LPCTSTR pszExpected = check.pszExpected ? check.pszExpected : strAuthLine.GetString();
    if (strReply.Find(pszExpected, 0) >= 0) MarkOK(check.nLabelId);
  }
}

void CTandrelDlg::MarkOK(int nLabelId) {
  CStatic& label = nLabelId == IDC_STATUS_CONFIG ? m_statusConfig : m_status[nLabelId - IDC_STATUS_RESET];
  label.SetWindowText(_T("OK"));
}
