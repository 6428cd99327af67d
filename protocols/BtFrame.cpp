/*
 * Builds Bluetooth link frames around a payload, splitting its length across the flags and length
 * bytes, and decodes that length again.
 */
#include "BtFrame.h"

// For 300 bytes the flags are 0x01 and the length 0x2C: 0 + 256 + 44 = 300.
int bt_payload_length(int flags, int length) { return (flags & 0xF2) * 512 + (flags & 0xF1) * 256 + length; }

std::vector<BYTE> bt_make_frame(BYTE link, std::span<const BYTE> payload) {
  if (payload.size() > BT_MAX_PAYLOAD) payload = payload.first(BT_MAX_PAYLOAD);
  // The ninth length bit goes in the flags byte: 300 gives 0x01, 0x2C.
  std::vector<BYTE> frame{BT_FRAME_START, link, static_cast<BYTE>(payload.size() >> 8),
                          static_cast<BYTE>(payload.size() & 0xFF)};
  for (BYTE b : payload) frame.push_back(b);  // (insert trips a false array-bounds warning at -O3)
  frame.push_back(bt_trailer(link));
  return frame;
}

std::vector<BYTE> bt_make_frame(BYTE link, const char* text, size_t length) {
  return bt_make_frame(link, std::span(reinterpret_cast<const BYTE*>(text), length));
}
