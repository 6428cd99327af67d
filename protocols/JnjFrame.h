// JnjFrame, the binary frame of the JNJ glucose meter:
//   02, L (total length), link byte, body, 03, CRC-16/CCITT-FALSE low byte first
// with the CRC over every byte before it.
#pragma once

#include <span>
#include <vector>

#include "wintypes.h"

#define JNJ_STX 0x02
#define JNJ_ETX 0x03

// Link-byte bits.
#define JNJ_LINK_DISCONNECT 0x08
#define JNJ_LINK_ACK 0x04
#define JNJ_LINK_EXPECT_RECEIVE 0x02
#define JNJ_LINK_SEND 0x01

// Bytes of a frame besides its body: 02, L, link byte, 03 and the CRC.
#define JNJ_FRAME_OVERHEAD 6

#define JNJ_WRITE_RTC_FRAME_SIZE 13
#define JNJ_READ_RECORD_FRAME_SIZE 10

// CRC-16/CCITT-FALSE register after `count` bytes, from `init` (callers pass
// 0xFFFF); a null pointer gives `init` back.
WORD crc16_ccitt(WORD init, const BYTE* data, WORD count);

// Fills the last two bytes of a frame of `size` bytes with the CRC of the rest.
void jnj_seal_frame(BYTE* frame, WORD size);

// Whether the last two bytes of a frame of `size` bytes (at least 2) hold the CRC
// of the rest.
bool jnj_crc_matches(const BYTE* frame, WORD size);

// A whole frame around `body`: 02, L, link, body, 03, CRC.
std::vector<BYTE> jnj_make_frame(BYTE link, std::span<const BYTE> body);

// The clock-write request for `seconds` since 1970-01-01 00:00:00 UTC (low 32 bits).
void jnj_build_write_rtc(DWORD seconds, BYTE (&frame)[JNJ_WRITE_RTC_FRAME_SIZE]);
// The read-record request for record index `index` (low 8 bits).
void jnj_build_read_record(int index, BYTE (&frame)[JNJ_READ_RECORD_FRAME_SIZE]);

// Fixed frames of the protocol.
extern const BYTE kJnjReadRtcFrame[13];
extern const BYTE kJnjDisconnectFrame[6];
extern const BYTE kJnjReadVersionFrame[9];
extern const BYTE kJnjReadSerialFrame[18];
extern const BYTE kJnjReadCountFrame[10];
extern const BYTE kJnjDeleteFrame[8];
extern const BYTE kJnjAckFrame[6];
