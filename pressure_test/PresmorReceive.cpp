// Receive assembly of both meter families, one byte per WM_SERIAL_RXBYTE, and
// what each reply shows. Check bytes are not verified in either family.
#include <cstdio>
#include <cstring>

#include "AndFrame.h"
#include "JenexFrame.h"
#include "PresmorDlg.h"

namespace {

constexpr int kLastRxIndex = 254;  // index 255 is never written
constexpr int kJenexHeader = JENEX_FRAME_OVERHEAD;
constexpr BYTE kJenexStartByte = JENEX_LEAD_BYTE;
constexpr BYTE kAndStartByte = AND_METER_START;
constexpr BYTE kAndEndByte = AND_END;
// An A&D frame is at least its start, length, letter, 0x04 and check byte; a
// shorter length cannot be met (this receiver drops such a frame at its length).
constexpr int kAndShortestLength = 2;

// One row per Jenex reply code (byte 7); jenex_receive takes the first row whose code matches.
struct JenexReply {
  BYTE code;
  int length;            // complete at this many bytes; 0: 11 plus byte 9
  void (*show)(CString& text, const BYTE* frame);
  BOOL connects;
  BOOL stops;            // the stop frame goes out before the text
};

// Big-endian 16-bit value: bytes 0x00, 0x78 give 120.
unsigned be16(const BYTE* p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }

// Three ASCII digits as a number: '1', '2', '0' give 120.
int three_digits(const BYTE* p) { return 100 * (p[0] - 0x30) + 10 * (p[1] - 0x30) + (p[2] - 0x30); }

// Variable-length rows (length 0) read their data from byte 10; for 0x23 with a data length of 6
// the frame is complete at 17 bytes, and the lambda reads bytes 10 to 13 and byte 15.
const JenexReply kJenexReplies[] = {
    {0x09, 11, [](CString& t, const BYTE*) { t = L"제넥셀 혈압계와 연결되었습니다."; }, TRUE, FALSE},
    {0x21, 11, [](CString& t, const BYTE*) { t = L"측정중 입니다.."; }, FALSE, FALSE},
    {0x22, 11, [](CString& t, const BYTE*) { t = L"측정을 중지합니다."; }, FALSE, FALSE},
    {0x27, 0, [](CString& t, const BYTE* f) { t.Format(L"현재 압력 : %d", static_cast<int>(be16(f + 10))); },
     FALSE, FALSE},
    {0x23, 0,
     [](CString& t, const BYTE* f) {
       CString piece;
       t.Format(L"이완기 : %d", static_cast<int>(be16(f + 10)));
       piece.Format(L"수축기 : %d", static_cast<int>(be16(f + 12)));
       t += piece;
       piece.Format(L"맥박 : %d \n측정완료", static_cast<int>(f[15]));
       t += piece;
     },
     FALSE, FALSE},
    {0x24, 12, [](CString& t, const BYTE*) { t = L"측정중 오류가 발생했습니다. 다시 측정바랍니다."; }, FALSE,
     TRUE},
};

// connect marks the meter found and stops probing; reconnect cycles the connector.
enum class AndAction { none, connect, reconnect };

struct AndReply {
  BYTE letter;
  AndAction action;
  void (*show)(CString& text, const BYTE* frame);  // null: the text stays
};

// Matched on byte 2, the command letter. Rows with a null show leave the status as it is, and
// letters found in no row are ignored.
const AndReply kAndReplies[] = {
    {0x60, AndAction::connect,
     [](CString& t, const BYTE*) { t = L"AND혈압계와 연결 되었습니다.\n시작버튼을 눌러 측정을 시작하세요."; }},
    {'Z', AndAction::none, [](CString& t, const BYTE*) { t = L"가압중 입니다."; }},
    {'b', AndAction::none, [](CString& t, const BYTE* f) { t.Format(L"현재 압력 : %d", three_digits(f + 3)); }},
    {'v', AndAction::none, [](CString& t, const BYTE*) { t = L"측정 중.."; }},
    {'s', AndAction::none, [](CString& t, const BYTE*) { t = L"맥박 감지 중.."; }},
    {'g', AndAction::none,
     [](CString& t, const BYTE* f) {
       t.Format(L"측정완료\n(수축기 : %d, 이완기 : %d, 맥박 : %d)", three_digits(f + 3), three_digits(f + 6),
                three_digits(f + 12));
     }},
    {'W', AndAction::none, [](CString& t, const BYTE*) { t = L"측정 중 오류가 발생하였습니다. 다시 측정바랍니다."; }},
    {'h', AndAction::none, [](CString& t, const BYTE*) { t = L"측정중 오류가 발생했습니다. 다시 측정바랍니다."; }},
    {'m', AndAction::reconnect,
     [](CString& t, const BYTE*) { t = L"혈압계와 통신이 원할치 못합니다. 다시 측정바랍니다."; }},
    {'o', AndAction::none, [](CString& t, const BYTE*) { t = L"혈압계와 통신이 원할치 못합니다. 다시 측정바랍니다."; }},
    {'a', AndAction::none, nullptr},
    {'c', AndAction::none, nullptr},
    {'n', AndAction::none, nullptr},
    {'Q', AndAction::none, nullptr},
};

}  // namespace

// Each message carries one byte, read from the port and echoed in hex on stdout. Both families
// share one buffer, position and in-frame flag, so the family current at arrival decides how the
// byte is assembled.
LRESULT CPresmorDlg::OnSerialByte(WPARAM, LPARAM) {
  BYTE b = m_pSerial->GetByte();
  std::printf("%02X, ", b);
  std::fflush(stdout);
  if (m_nProtocol == PROTOCOL_JENEX)
    jenex_receive(b);
  else
    and_receive(b);
  return 0;
}

void CPresmorDlg::jenex_receive(BYTE b) {
  // Wraps before writing, so at most indexes 0 to 254 are used.
  if (m_nRxPos > kLastRxIndex) m_nRxPos = 0;
  m_rxFrame[m_nRxPos++] = b;

  if (!m_bInFrame) {
    // Outside a frame, only the four lead bytes 0xFF in a row open one. The buffer is then cleared
    // and refilled with the lead, so the code and length always sit at bytes 7 and 9.
    if (m_nRxPos >= 4 && m_rxFrame[m_nRxPos - 4] == kJenexStartByte && m_rxFrame[m_nRxPos - 3] == kJenexStartByte &&
        m_rxFrame[m_nRxPos - 2] == kJenexStartByte && m_rxFrame[m_nRxPos - 1] == kJenexStartByte) {
      std::memset(m_rxFrame, 0, sizeof m_rxFrame);
      std::memset(m_rxFrame, kJenexStartByte, 4);
      m_nRxPos = 4;
      m_bInFrame = 1;
    }
    return;
  }
  // Nothing is matched before the 11-byte header is in, so byte 9 is always present when a
  // variable length is computed.
  if (m_nRxPos < kJenexHeader) return;

  for (const JenexReply& reply : kJenexReplies) {
    if (reply.code != m_rxFrame[7]) continue;
    int length = reply.length ? reply.length : kJenexHeader + m_rxFrame[9];
    // Too short for this code: the frame waits for more bytes.
    if (m_nRxPos < length) return;
    if (reply.connects) m_bConnected = 1;
    // The stop frame is sent before the error text is shown.
    if (reply.stops) send_jenex_stop();
    CString text;
    reply.show(text, m_rxFrame);
    SetStatus(text);
    m_nRxPos = 0;
    m_bInFrame = 0;
    return;
  }
  // Unknown code: the frame stays open.
}

// Only the meter's start byte 0x1B opens a frame; every other byte outside a frame is dropped.
void CPresmorDlg::and_receive(BYTE b) {
  if (!m_bInFrame) {
    if (b != kAndStartByte) return;
    reset_and_receiver();
    m_bInFrame = 1;
  }
  if (m_nRxPos > kLastRxIndex) m_nRxPos = 0;
  m_rxFrame[m_nRxPos++] = b;
  // Byte 1 is the total length N, counting the start byte and the check byte.
  if (m_nRxPos == 2) {
    m_nAndFrameLen = b;
    if (m_nAndFrameLen < kAndShortestLength) {
      reset_and_receiver();
      return;
    }
  }
  // Complete when N bytes are in and the byte before the last is 0x04: for 1B 06 'c' 'D' 04 and a
  // check byte, byte 4 is 0x04 at position 6.
  if (m_nRxPos >= 2 && m_nRxPos == m_nAndFrameLen && m_rxFrame[m_nRxPos - 2] == kAndEndByte) m_bFrameComplete = 1;
  if (m_bFrameComplete) {
    parse_and_frame();
    reset_and_receiver();
  }
}

// Also used as the reset after every parsed frame, so the next 0x1B starts fresh at index 0.
void CPresmorDlg::reset_and_receiver() {
  m_bInFrame = 0;
  m_bFrameComplete = 0;
  m_nRxPos = 0;
  m_nAndFrameLen = 0;
  std::memset(m_rxFrame, 0, sizeof m_rxFrame);
}

BOOL CPresmorDlg::check_and_frame() { return TRUE; }

void CPresmorDlg::parse_and_frame() {
  if (!check_and_frame()) return;
  // Guards against a buffer that no longer holds the frame from its start, such as one that
  // wrapped.
  if (m_rxFrame[0] != kAndStartByte || m_rxFrame[1] != static_cast<BYTE>(m_nAndFrameLen & 0xFF)) return;
  for (const AndReply& reply : kAndReplies) {
    if (reply.letter != m_rxFrame[2]) continue;
    if (reply.action == AndAction::connect) {
      KillTimer(TIMER_BP_PROBE);
      m_bConnected = 1;
    } else if (reply.action == AndAction::reconnect) {
      // The connector is cycled before the text is shown.
      scm_bp_off();
      scm_bp_on();
    }
    if (reply.show) {
      CString text;
      reply.show(text, m_rxFrame);
      SetStatus(text);
    }
    // The patient frame goes out only after the connected text is shown.
    if (reply.action == AndAction::connect) send_and_patient();
    return;
  }
}
