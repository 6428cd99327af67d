// The Bluetooth module's link frame: start byte 0xBF, link byte, flags byte,
// length byte, payload, trailer (the link byte XOR 0xFF). The module's control
// link is 0xFF, whose trailer is 0x00.
#pragma once

#include <span>
#include <vector>

#include "wintypes.h"

#define BT_FRAME_START 0xBF
#define BT_CONTROL_LINK 0xFF

// Bytes of a frame besides its payload.
#define BT_FRAME_OVERHEAD 5

// The flags byte carries bits above the length byte; a frame built here holds at
// most 511 payload bytes (the ninth bit in flags bit 0).
#define BT_MAX_PAYLOAD 511

inline BYTE bt_trailer(BYTE link) { return static_cast<BYTE>(link ^ 0xFF); }

// Payload length from the flags byte F and the length byte N:
// (F AND 0xF2) x 512 + (F AND 0xF1) x 256 + N.
int bt_payload_length(int flags, int length);

// A frame on `link` around the first BT_MAX_PAYLOAD bytes of `payload`.
std::vector<BYTE> bt_make_frame(BYTE link, std::span<const BYTE> payload);
std::vector<BYTE> bt_make_frame(BYTE link, const char* text, size_t length);
