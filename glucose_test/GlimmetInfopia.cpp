// The Infopia family: single-letter commands at 4800 baud, the record-count header
// and the 22-byte records, checked by InfopiaFrame.
#include <cstring>

#include "GlimmetDlg.h"

namespace {

const wchar_t kTextWriteFailed[] = L"Serial Port WriteData Failed";
const wchar_t kTextSOk[] = L"sendSCommend ok\r\n";
const wchar_t kTextTimeSetting[] = L"시간셋팅 중..\r\n";
const wchar_t kTextHasData[] = L"인포피아 혈당계 테스트가 완료되었습니다.\n(측정데이터가 있습니다.)";
const wchar_t kTextNoData[] = L"인포피아 혈당계 테스트가 완료되었습니다.\n(측정값이 없습니다)";
// Filled from a valid record: the year as 2000 plus two digits, and the glucose value as three
// digits.
const wchar_t kFormatRecord[] = L"인포피아 혈당계 테스트가 완료되었습니다.\n(date = %d-%d-%d %d:%d:00 Gluco = %d)";

constexpr int kBytesAfterT = 13;  // the meter's 'T' and twelve more bytes

// A digit field decoded position by position, without testing the bytes.
int digits(const BYTE* field, int count) {
  int value = 0;
  // Each byte counts as its value minus '0': "042" gives 42, while "1A" gives 1*10 + 17 = 27,
  // because 'A' is 0x41.
  for (int i = 0; i < count; ++i) value = value * 10 + (static_cast<int>(field[i]) - 0x30);
  return value;
}

}  // namespace

// Returns to IDLE, in which on_infopia_byte drops every byte until a command changes the state.
void CGlimmetDlg::reset_infopia_state() {
  m_nInfopiaState = INFOPIA_STATE_IDLE;
  std::memset(m_infopiaHeader, 0, sizeof m_infopiaHeader);
  std::memset(m_infopiaRecord, 0, sizeof m_infopiaRecord);
  m_nInfopiaPos = 0;
  m_bInfopiaInReply = 0;
  m_bInfopiaInRecords = 0;
  m_nInfopiaExpected = 0;
  m_nInfopiaReceived = 0;
  m_bInfopiaHasData = 0;
}

void CGlimmetDlg::infopia_retry() { send_infopia_t(); }

// The state moves to T_SENT only when the port is open; with the port closed it returns TRUE and
// leaves the state as it was.
BOOL CGlimmetDlg::send_infopia_t() {
  if (!m_pSerial || !m_pSerial->IsOpen()) return TRUE;
  m_nInfopiaState = INFOPIA_STATE_T_SENT;
  const BYTE command = 'T';
  if (!m_pSerial->WriteData(&command, 1)) {
    m_staticText.SetWindowText(kTextWriteFailed);
    return FALSE;
  }
  return TRUE;
}

BOOL CGlimmetDlg::send_infopia_s() {
  if (!m_pSerial || !m_pSerial->IsOpen()) return TRUE;
  m_nInfopiaState = INFOPIA_STATE_S_SENT;
  const BYTE command = 'S';
  if (!m_pSerial->WriteData(&command, 1)) {
    m_staticText.SetWindowText(kTextWriteFailed);
    // A failed write still returns TRUE here, unlike the 'T' and "ERS" senders.
    return TRUE;
  }
  m_staticText.SetWindowText(kTextSOk);
  return TRUE;
}

BOOL CGlimmetDlg::send_infopia_ers() {
  if (!m_pSerial || !m_pSerial->IsOpen()) return TRUE;
  m_nInfopiaState = INFOPIA_STATE_ERS_SENT;
  const BYTE command[] = {'E', 'R', 'S'};
  if (!m_pSerial->WriteData(command, sizeof command)) {
    m_staticText.SetWindowText(kTextWriteFailed);
    return FALSE;
  }
  return TRUE;
}

BOOL CGlimmetDlg::send_infopia_time() {
  if (!m_pSerial || !m_pSerial->IsOpen()) return TRUE;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  BYTE frame[INFOPIA_TIME_FRAME_SIZE];
  // The time frame is built from local time by InfopiaFrame's infopia_build_time, to the minute.
  infopia_build_time(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, frame);
  m_staticText.SetWindowText(kTextTimeSetting);
  m_nInfopiaState = INFOPIA_STATE_TIME_SENT;
  if (!m_pSerial->WriteData(frame, sizeof frame)) {
    m_staticText.SetWindowText(kTextWriteFailed);
    return FALSE;
  }
  return TRUE;
}

void CGlimmetDlg::on_infopia_byte(BYTE b) {
  if (m_nInfopiaState == INFOPIA_STATE_T_SENT) {
    if (!m_bAnswered) {
      if (b == 'T') {
        // The first 'T' marks the meter as answered and stops the probe; the position is reset to
        // 0, then the increment below counts the 'T' itself as 1.
        m_bAnswered = 1;
        KillTimer(TIMER_GM_PROBE);
        m_nInfopiaPos = 0;
      }
      ++m_nInfopiaPos;
    } else if (!m_bInfopiaHasData) {
      // After the 'T' and twelve more bytes the count reaches 13: 'S' is sent, which moves the
      // state to S_SENT when the port is open, and the probe restarts at 2000 ms.
      if (++m_nInfopiaPos == kBytesAfterT) {
        m_nInfopiaPos = 0;
        send_infopia_s();
        SetTimer(TIMER_GM_PROBE, 2000);
      }
    }
    return;
  }
  if (m_nInfopiaState != INFOPIA_STATE_S_SENT) return;
  if (!m_bInfopiaInReply) {
    // Bytes before the 'S' that starts a reply are skipped; the 'S' itself is stored as header
    // byte 0.
    if (b != 'S') return;
    std::memset(m_infopiaHeader, 0, sizeof m_infopiaHeader);
    std::memset(m_infopiaRecord, 0, sizeof m_infopiaRecord);
    m_nInfopiaPos = 0;
    m_bInfopiaInRecords = 0;
    m_bInfopiaInReply = 1;
    on_infopia_header_byte(b);
  } else if (m_bInfopiaInRecords) {
    on_infopia_record_byte(b);
  } else {
    on_infopia_header_byte(b);
  }
}

void CGlimmetDlg::on_infopia_header_byte(BYTE b) {
  if (m_nInfopiaPos < INFOPIA_HEADER_SIZE - 1) {
    // At index 1, a byte above '9' is skipped without advancing, so the count field cannot start
    // with a letter; bytes below '0' are still stored.
    if (m_nInfopiaPos == 1 && b > '9') return;
    m_infopiaHeader[m_nInfopiaPos++] = b;
    return;
  }
  // The byte that arrives when the header is full is not stored; it only ends the header. Stopping
  // the probe keeps ticks from re-sending during the records.
  KillTimer(TIMER_GM_PROBE);
  m_nInfopiaPos = 0;
  m_bInfopiaInRecords = 1;
  // For example, header "S012" gives 12 expected records; an expected count of 0 still switches to
  // record mode.
  m_nInfopiaExpected = digits(&m_infopiaHeader[1], 3);
  m_nInfopiaReceived = 0;
  if (m_nInfopiaExpected >= 1) {
    m_bInfopiaHasData = 1;
    m_staticText.SetWindowText(kTextHasData);
  } else {
    m_staticText.SetWindowText(kTextNoData);
  }
}

void CGlimmetDlg::on_infopia_record_byte(BYTE b) {
  m_infopiaRecord[m_nInfopiaPos++] = b;
  if (m_nInfopiaPos < INFOPIA_RECORD_SIZE) return;
  m_nInfopiaPos = 0;  // a record that fails its check is dropped; the next one starts here
  // A failed check neither updates the text nor counts towards m_nInfopiaExpected.
  if (!infopia_record_valid(m_infopiaRecord)) return;
  if (m_nInfopiaExpected >= 1) {
    CString text;
    // Fields are read at fixed offsets: the year at 4, then month, day, hour and minute two digits
    // each, and glucose as three digits at 14. Each valid record overwrites the text, so the last
    // one is shown.
    text.Format(kFormatRecord, 2000 + digits(&m_infopiaRecord[4], 2), digits(&m_infopiaRecord[6], 2),
                digits(&m_infopiaRecord[8], 2), digits(&m_infopiaRecord[10], 2), digits(&m_infopiaRecord[12], 2),
                digits(&m_infopiaRecord[14], 3));
    m_staticText.SetWindowText(text);
  }
  // After the expected number of valid records, the parser waits for a new 'S' in S_SENT; with 0
  // expected, the first valid record ends the reply without showing it.
  if (++m_nInfopiaReceived >= m_nInfopiaExpected) {
    m_nInfopiaPos = 0;
    m_bInfopiaInRecords = 0;
    m_bInfopiaInReply = 0;
    m_nInfopiaExpected = 0;
    m_nInfopiaReceived = 0;
  }
}
