// The JNJ family: JnjFrame requests at 9600 baud, the byte-wise frame receiver and
// the handling of the meter's replies.
#include "GlimmetDlg.h"
#include "JnjFrame.h"

namespace {

// Status text shown in m_staticText when a write-RTC reply is accepted; the next two are the texts
// for a zero record count and for a retry.
const wchar_t kTextJnjDone[] = L"JNJ 혈당계와 테스트가 완료되었습니다.";
const wchar_t kTextNoRecords[] = L"측정데이터가 없습니다.";
const wchar_t kTextJnjRetry[] = L"혈당계 연결상태를 확인하신 후 \n재시도하시기 바랍니다.";
const wchar_t kWriteFailed[] = L"Serial Port WriteData Failed";
const wchar_t kFormatTime[] = L"%04d-%02d-%02d %02d:%02d:%02d ";

// Pairs one flag bit of a received frame's link byte with the label added when that bit is set.
struct LinkBit {
  BYTE bit;
  const wchar_t* name;
};
// parse_jnj_frame tests each entry against byte 2 in this order, so several set bits give several
// labels, each ending in a space.
constexpr LinkBit kLinkBits[] = {
    {JNJ_LINK_DISCONNECT, L"Disconnected "},
    {JNJ_LINK_ACK, L"Acknowledged "},
    {JNJ_LINK_EXPECT_RECEIVE, L"Expected Receive "},
    {JNJ_LINK_SEND, L"Send "},
};

constexpr int kShortestAnsweredFrame = 8;  // frames of 7 bytes or less are link frames only

// Reads four bytes, least significant first. The shifts are done on uint32_t so byte 3 can reach
// the top bit, and the result is then reinterpreted as signed. Bytes 01 02 03 04 give 0x04030201.
int32_t le32(const BYTE* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Reads two bytes, least significant first, and the result is never negative: 0x34 0x12 gives
// 0x1234, which is 4660.
int le16(const BYTE* p) { return p[0] | p[1] << 8; }

void trace_bytes(const BYTE* bytes, DWORD size) {
  // Traces each byte as two hex digits and a comma, and ends the line after the last byte.
  for (DWORD i = 0; i < size; ++i) TRACE(L"%02X,", bytes[i]);
  TRACE(L"\r\n");
}

// Appends "<label>YYYY-MM-DD hh:mm:ss " for a calendar record.
void append_time(CString& text, LPCWSTR label, const struct tm* t) {
  text += label;
  // tm counts years from 1900 and months from 0, so both are shifted back to calendar numbers
  // before formatting.
  text.AppendFormat(kFormatTime, t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
}

}  // namespace

// Sends the receiver back to hunting for a start byte and forgets the pending command. Record
// index -1 and count 0 mean no record read has been set up.
void CGlimmetDlg::reset_jnj_state() {
  m_bJnjInFrame = 0;
  m_nJnjFrameLen = 0;
  m_nJnjRxPos = 0;
  m_nJnjCommand = JNJ_CMD_NONE;
  m_nJnjRecordIndex = -1;
  m_nJnjRecordCount = 0;
}

// Gets the current UTC time as seconds since 1970. FILETIME counts 100-nanosecond units since
// 1601, so the fixed offset between the two epochs is subtracted and the rest is divided by ten
// million. The result is also stored through pSeconds when that is not null, and a failed
// conversion yields 0.
int64_t CGlimmetDlg::jnj_now_seconds(int64_t* pSeconds) {
  int64_t local = 0;
  int64_t& seconds = pSeconds ? *pSeconds : local;
  SYSTEMTIME now{};
  FILETIME file{};
  GetSystemTime(&now);
  if (SystemTimeToFileTime(&now, &file)) {
    uint64_t units = static_cast<uint64_t>(file.dwHighDateTime) << 32 | file.dwLowDateTime;
    seconds = static_cast<int64_t>((units - 116444736000000000ull) / 10000000ull);
  } else {
    seconds = 0;
  }
  return seconds;
}

// Converts seconds since 1970 into local calendar fields held in a function-static struct, so each
// call overwrites what an earlier call returned. A null pointer converts 0, and tm_yday and
// tm_isdst are forced to 1 and 0 instead of being taken from the conversion.
struct tm* CGlimmetDlg::jnj_time_to_tm(const int64_t* pSeconds) {
  static struct tm record;
  time_t seconds = pSeconds ? static_cast<time_t>(*pSeconds) : 0;
  struct tm local {};
  localtime_r(&seconds, &local);
  record = local;
  record.tm_yday = 1;
  record.tm_isdst = 0;
  return &record;
}

// Fills the PC's local time into its own static struct, separate from jnj_time_to_tm's, so one
// result of each can be held at once. SYSTEMTIME months start at 1 and its years are full, hence
// the -1 and -1900.
struct tm* CGlimmetDlg::pc_time_to_tm() {
  static struct tm record;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  record = {};
  record.tm_sec = now.wSecond;
  record.tm_min = now.wMinute;
  record.tm_hour = now.wHour;
  record.tm_mday = now.wDay;
  record.tm_mon = now.wMonth - 1;
  record.tm_year = now.wYear - 1900;
  record.tm_wday = now.wDayOfWeek;
  record.tm_yday = 1;
  record.tm_isdst = 0;
  return &record;
}

// Sends the write-RTC frame carrying the PC's current time truncated to 32 bits, then records the
// command. Unlike send_jnj_request it starts no reply timer. A failed write is only logged and the
// command is still recorded, so a later reply is still read as a write-RTC answer.
void CGlimmetDlg::send_jnj_write_rtc() {
  int64_t now = jnj_now_seconds(nullptr);
  BYTE frame[JNJ_WRITE_RTC_FRAME_SIZE];
  jnj_build_write_rtc(static_cast<DWORD>(now), frame);
  if (!m_pSerial || !m_pSerial->WriteData(frame, sizeof frame)) OutputDebugString(kWriteFailed);
  const struct tm* t = jnj_time_to_tm(&now);
  TRACE(L"RTC Current PC Setting = %04d-%02d-%02d %02d:%02d:%02d ", t->tm_year + 1900, t->tm_mon + 1, t->tm_mday,
        t->tm_hour, t->tm_min, t->tm_sec);
  TRACE(L"Write RTC %d : ", static_cast<int32_t>(static_cast<uint32_t>(now)));
  trace_bytes(frame, sizeof frame);
  m_nJnjCommand = JNJ_CMD_WRITE_RTC;
}

// Writes a fixed request, traces it and records nCommand as the command whose reply
// parse_jnj_frame will interpret. It then starts a 2-second timer whose id is the command number;
// the reply handler kills the timer with that same id. Calling again with the same command
// replaces the running timer.
void CGlimmetDlg::send_jnj_request(const BYTE* frame, DWORD size, LPCWSTR label, int nCommand) {
  if (!m_pSerial || !m_pSerial->WriteData(frame, size)) OutputDebugString(kWriteFailed);
  if (label) TRACE(L"%s", label);
  trace_bytes(frame, size);
  m_nJnjCommand = nCommand;
  SetTimer(static_cast<UINT_PTR>(nCommand), 2000);
}

void CGlimmetDlg::send_jnj_read_rtc() {
  send_jnj_request(kJnjReadRtcFrame, sizeof kJnjReadRtcFrame, nullptr, JNJ_CMD_READ_RTC);
}

void CGlimmetDlg::send_jnj_disconnect() {
  send_jnj_request(kJnjDisconnectFrame, sizeof kJnjDisconnectFrame, L"Write Disconnected : ", JNJ_CMD_DISCONNECT);
}

void CGlimmetDlg::send_jnj_read_version() {
  send_jnj_request(kJnjReadVersionFrame, sizeof kJnjReadVersionFrame, L"Write s/w version : ",
                   JNJ_CMD_READ_VERSION);
}

void CGlimmetDlg::send_jnj_read_serial() {
  send_jnj_request(kJnjReadSerialFrame, sizeof kJnjReadSerialFrame, L"Write Read Serial Number : ",
                   JNJ_CMD_READ_SERIAL);
}

void CGlimmetDlg::send_jnj_read_count() {
  send_jnj_request(kJnjReadCountFrame, sizeof kJnjReadCountFrame, L"==>>\r\nWrite read Count : ",
                   JNJ_CMD_READ_COUNT);
}

// An index at or past the record count sends nothing and leaves m_nJnjCommand unchanged; this is
// what stops the record chain in parse_jnj_frame after the last record.
void CGlimmetDlg::send_jnj_read_record(int nIndex) {
  if (nIndex >= m_nJnjRecordCount) return;
  BYTE frame[JNJ_READ_RECORD_FRAME_SIZE];
  jnj_build_read_record(nIndex, frame);
  // The label is formatted for each record and lives until send_jnj_request returns, which covers
  // every use of its pointer.
  CString label;
  label.Format(L"\r\n===>>Write Read Data(%d) : ", nIndex);
  send_jnj_request(frame, sizeof frame, label.GetString(), JNJ_CMD_READ_RECORD);
}

void CGlimmetDlg::send_jnj_delete() {
  send_jnj_request(kJnjDeleteFrame, sizeof kJnjDeleteFrame, L"Write Delete dta : ", JNJ_CMD_DELETE_RECORDS);
}

// For a pending disconnect, write-RTC, record or count command, shows the retry prompt and
// restarts with a write-RTC request; any other command is left alone. The attempt counter is held
// at no more than 1.
void CGlimmetDlg::jnj_retry() {
  switch (m_nJnjCommand) {
    case JNJ_CMD_DISCONNECT:
    case JNJ_CMD_WRITE_RTC:
    case JNJ_CMD_READ_RECORD:
    case JNJ_CMD_READ_COUNT:
      ++m_nAttempts;
      m_staticText.SetWindowText(kTextJnjRetry);
      if (m_nAttempts > 1) m_nAttempts = 1;
      send_jnj_write_rtc();
      break;
    default:
      break;
  }
}

// Feeds one received byte into the frame assembler, and outside a frame every byte except the
// start byte is discarded. Inside a frame, the byte at index 1 gives the total frame length; if
// that byte is zero it is stored and the next nonzero byte is taken as the length. A length no
// greater than the bytes already held is dropped, and otherwise the frame is parsed once that many
// bytes are held. Example: STX, 0x08 and six more bytes are parsed as an 8-byte frame on the
// eighth byte.
void CGlimmetDlg::on_jnj_byte(BYTE b) {
  if (!m_bJnjInFrame) {
    if (b != JNJ_STX) return;
    m_bJnjInFrame = 1;
    m_jnjRx[0] = b;
    m_nJnjRxPos = 1;
    return;
  }
  m_jnjRx[m_nJnjRxPos++] = b;
  bool drop = false;
  if (m_nJnjFrameLen == 0) {
    if (b != 0) {
      m_nJnjFrameLen = b;
      drop = m_nJnjFrameLen <= m_nJnjRxPos;  // a length that cannot cover what is stored
    }
  } else if (m_nJnjRxPos == m_nJnjFrameLen) {
    parse_jnj_frame();
    drop = true;  // done with it
  }
  // Stops assembling before the position passes the buffer, so a declared length larger than
  // JNJ_RX_BUFFER_SIZE ends in a silent drop instead of a parse.
  if (!drop && m_nJnjRxPos >= JNJ_RX_BUFFER_SIZE) drop = true;
  // After a drop or a parse, the assembler waits for the next start byte.
  if (drop) {
    m_nJnjFrameLen = 0;
    m_nJnjRxPos = 0;
    m_bJnjInFrame = 0;
  }
}

// Interprets a complete frame of m_nJnjRxPos bytes, and a CRC mismatch discards it with no trace
// or reply. Byte 2 is decoded into link flags. Frames of 8 bytes or more are also read as the
// answer to m_nJnjCommand, and only those frames are acknowledged.
void CGlimmetDlg::parse_jnj_frame() {
  const int L = m_nJnjRxPos;
  const BYTE* f = m_jnjRx;
  if (!jnj_crc_matches(f, static_cast<WORD>(L))) return;

  CString text = L"Received Data : ";
  for (const LinkBit& link : kLinkBits)
    if (f[2] & link.bit) text += link.name;

  if (L >= kShortestAnsweredFrame) {
    // Most replies count as accepted only when bytes 3 and 4 are 0x05 and 0x06; the count reply
    // checks its own pair instead.
    const bool ok = f[3] == 0x05 && f[4] == 0x06;
    switch (m_nJnjCommand) {
      case JNJ_CMD_WRITE_RTC:
        // A write-RTC reply stops the TIMER_GM_PROBE timer as well as its own reply timer.
        KillTimer(TIMER_GM_PROBE);
        KillTimer(JNJ_CMD_WRITE_RTC);
        if (ok) {
          int64_t meter = le32(&f[5]);
          CString times;
          append_time(times, L"RTC Current Setting = ", jnj_time_to_tm(&meter));
          append_time(times, L"MY PC time = ", pc_time_to_tm());
          TRACE(L"%s", times.GetString());
          m_staticText.SetWindowText(kTextJnjDone);
        }
        break;
      case JNJ_CMD_READ_VERSION:
        KillTimer(JNJ_CMD_READ_VERSION);
        // The version text runs from byte 6 to L-10 inclusive, which is bytes 6 to 10 for a
        // 20-byte frame. Each byte is widened to one character.
        if (ok && f[5] == 0x11) {
          text += L"S/W Version String and Creation Date = ";
          for (int i = 6; i <= L - 10; ++i) text.AppendFormat(L"%c", static_cast<wchar_t>(f[i]));
        }
        break;
      case JNJ_CMD_READ_SERIAL:
        KillTimer(JNJ_CMD_READ_SERIAL);
        if (ok) {
          text += L"Serial Number = ";
          // Serial number characters run from byte 5 to L-9 inclusive, so a 20-byte frame yields
          // bytes 5 to 11.
          for (int i = 5; i <= L - 9; ++i) text.AppendFormat(L"%c", static_cast<wchar_t>(f[i]));
        }
        break;
      case JNJ_CMD_DELETE_RECORDS:
        KillTimer(JNJ_CMD_DELETE_RECORDS);
        if (ok) text += L"Del Executed ";
        break;
      case JNJ_CMD_READ_COUNT:
        KillTimer(JNJ_CMD_READ_COUNT);
        // A count reply needs 0x05 then 0x0F and carries the count as 16 bits in bytes 5 and 6. A
        // count of 1 or more starts reading at record 0; otherwise the no-records text is shown.
        if (f[3] == 0x05 && f[4] == 0x0F) {
          text += L"Invalid Recode = ";
          m_nJnjRecordCount = le16(&f[5]);
          text.AppendFormat(L"%d ", m_nJnjRecordCount);
          if (m_nJnjRecordCount >= 1) {
            m_nJnjRecordIndex = 0;
            send_jnj_read_record(0);
          } else {
            m_staticText.SetWindowText(kTextNoRecords);
          }
        }
        break;
      case JNJ_CMD_READ_RECORD:
        KillTimer(JNJ_CMD_READ_RECORD);
        if (ok) {
          // A record holds a 32-bit time in bytes 5 to 8 and a 16-bit glucose value in bytes 9 and
          // 10. t stays valid through the formatting because nothing calls jnj_time_to_tm again in
          // between.
          int64_t stamp = le32(&f[5]);
          const struct tm* t = jnj_time_to_tm(&stamp);
          append_time(text, L"Date Stamp = ", t);
          text.AppendFormat(L"Glucose value = %d ", le16(&f[9]));
          text.AppendFormat(L"측정시간:%d-%d-%d %d:%d:%d", t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour,
                            t->tm_min, t->tm_sec);
          // Requests the next record. With 3 records the chain reads indexes 0, 1 and 2, and the
          // request for index 3 sends nothing.
          send_jnj_read_record(++m_nJnjRecordIndex);
        }
        break;
      case JNJ_CMD_READ_RTC:
        KillTimer(JNJ_CMD_READ_RTC);
        if (ok) {
          int64_t meter = le32(&f[5]);
          append_time(text, L"MY PC time = ", pc_time_to_tm());
          append_time(text, L"RTC Current Setting = ", jnj_time_to_tm(&meter));
        }
        break;
      default:
        break;
    }
    TRACE(L"%s\r\n", text.GetString());
    // Every CRC-valid frame of 8 bytes or more is acknowledged, whatever the command and whether
    // or not the reply was accepted; a failed write is only logged.
    if (!m_pSerial || !m_pSerial->WriteData(kJnjAckFrame, sizeof kJnjAckFrame)) OutputDebugString(kWriteFailed);
    TRACE(L"Write Reply : ");
    trace_bytes(kJnjAckFrame, sizeof kJnjAckFrame);
  }
  TRACE(L"%s", text.GetString());
}
