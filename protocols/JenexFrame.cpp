/*
 * Builds a Jenex frame whose check byte sums bytes 6 onwards; for kConfig, 0x00 + 0x09 + 0x01 +
 * 0x00 gives 0x0A.
 */
#include "JenexFrame.h"

std::vector<BYTE> jenex_make_frame(const std::array<BYTE, 3>& head, BYTE code, std::span<const BYTE> data) {
  std::vector<BYTE> frame(JENEX_LEAD_COUNT, JENEX_LEAD_BYTE);
  for (BYTE b : head) frame.push_back(b);
  frame.push_back(code);
  frame.push_back(0x01);
  frame.push_back(static_cast<BYTE>(data.size()));
  for (BYTE b : data) frame.push_back(b);  // (insert trips a false array-bounds warning at -O2)
  unsigned sum = 0;
  for (size_t i = 6; i < frame.size(); ++i) sum += frame[i];
  frame.push_back(static_cast<BYTE>(sum & 0xFF));
  return frame;
}
