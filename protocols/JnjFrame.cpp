/*
 * Builds and checks the meter's binary frames, whose last two bytes hold a CRC-16 of every byte
 * before them, low byte first. Each builder writes everything through the 03 byte and calls
 * jnj_seal_frame last, so a byte changed after sealing makes jnj_crc_matches fail. jnj_make_frame
 * sizes its frame from the body, while the two fixed builders fill caller arrays of set length.
 */
#include "JnjFrame.h"

// Shifts each byte into the register's high half and out bit by bit with polynomial 0x1021, with
// no reflection and no final XOR; count is a WORD, so at most 65535 bytes are covered.
WORD crc16_ccitt(WORD init, const BYTE* data, WORD count) {
  WORD crc = init;
  if (!data) return crc;
  for (WORD i = 0; i < count; ++i) {
    crc = static_cast<WORD>(crc ^ (data[i] << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<WORD>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

void jnj_seal_frame(BYTE* frame, WORD size) {
  WORD crc = crc16_ccitt(0xFFFF, frame, static_cast<WORD>(size - 2));
  frame[size - 2] = static_cast<BYTE>(crc & 0xFF);
  frame[size - 1] = static_cast<BYTE>(crc >> 8);
}

bool jnj_crc_matches(const BYTE* frame, WORD size) {
  WORD crc = crc16_ccitt(0xFFFF, frame, static_cast<WORD>(size - 2));
  return frame[size - 2] == (crc & 0xFF) && frame[size - 1] == (crc >> 8);
}

std::vector<BYTE> jnj_make_frame(BYTE link, std::span<const BYTE> body) {
  // The length byte is body.size() + 6 kept to 8 bits: a 3-byte body gives 09 and a 9-byte frame,
  // and bodies over 249 bytes wrap it.
  std::vector<BYTE> frame{JNJ_STX, static_cast<BYTE>(body.size() + JNJ_FRAME_OVERHEAD), link};
  for (BYTE b : body) frame.push_back(b);  // (insert trips a false array-bounds warning at -O3)
  frame.push_back(JNJ_ETX);
  frame.resize(frame.size() + 2);
  jnj_seal_frame(frame.data(), static_cast<WORD>(frame.size()));
  return frame;
}

void jnj_build_write_rtc(DWORD seconds, BYTE (&frame)[JNJ_WRITE_RTC_FRAME_SIZE]) {
  const BYTE head[] = {JNJ_STX, 0x0D, 0x03, 0x05, 0x20, 0x01};
  for (int i = 0; i < 6; ++i) frame[i] = head[i];
  // Seconds go least significant byte first, so 0x12345678 is stored as 78 56 34 12 in bytes 6 to
  // 9.
  for (int i = 0; i < 4; ++i) frame[6 + i] = static_cast<BYTE>(seconds >> (8 * i));
  frame[10] = JNJ_ETX;
  jnj_seal_frame(frame, JNJ_WRITE_RTC_FRAME_SIZE);
}

void jnj_build_read_record(int index, BYTE (&frame)[JNJ_READ_RECORD_FRAME_SIZE]) {
  const BYTE head[] = {JNJ_STX, 0x0A, 0x00, 0x05, 0x1F};
  for (int i = 0; i < 5; ++i) frame[i] = head[i];
  frame[5] = static_cast<BYTE>(index & 0xFF);
  frame[6] = 0x00;
  frame[7] = JNJ_ETX;
  jnj_seal_frame(frame, JNJ_READ_RECORD_FRAME_SIZE);
}

const BYTE kJnjReadRtcFrame[13] = {0x02, 0x0D, 0x00, 0x05, 0x20, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0xEC, 0x61};
const BYTE kJnjDisconnectFrame[6] = {0x02, 0x06, 0x08, 0x03, 0xC2, 0x62};
const BYTE kJnjReadVersionFrame[9] = {0x02, 0x09, 0x00, 0x05, 0x0D, 0x02, 0x03, 0xDA, 0x71};
const BYTE kJnjReadSerialFrame[18] = {0x02, 0x12, 0x00, 0x05, 0x0B, 0x02, 0x00, 0x00, 0x00,
                                      0x00, 0x84, 0x6A, 0xE8, 0x73, 0x00, 0x03, 0x9B, 0xEA};
const BYTE kJnjReadCountFrame[10] = {0x02, 0x0A, 0x00, 0x05, 0x1F, 0xF5, 0x01, 0x03, 0x38, 0xAA};
const BYTE kJnjDeleteFrame[8] = {0x02, 0x08, 0x00, 0x05, 0x1A, 0x03, 0x56, 0xB0};
const BYTE kJnjAckFrame[6] = {0x02, 0x06, 0x07, 0x03, 0xFC, 0x72};
