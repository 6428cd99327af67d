/*
 * Builds the A&D check byte from a CRC-16 table computed at compile time, and assembles whole
 * frames around a command letter and its parameters. and_make_frame fills in the length byte and
 * appends 0x04, then the check byte over everything before it.
 */
#include "AndFrame.h"

namespace {

// Entry i is the CRC of byte i shifted into the top, after eight steps of the polynomial.
constexpr std::array<WORD, 256> make_crc_table() {
  std::array<WORD, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    table[i] = static_cast<WORD>(crc & 0xFFFF);
  }
  return table;
}

constexpr std::array<WORD, 256> kCrcTable = make_crc_table();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[255] == 0x1EF0);

}  // namespace

BYTE and_check_byte(const BYTE* data, WORD length) {
  unsigned crc = 0xFFFF;
  for (WORD i = 0; i < length; ++i)
    crc = ((crc << 8) ^ kCrcTable[((crc >> 8) ^ data[i]) & 0xFF]) & 0xFFFF;
  return static_cast<BYTE>(~crc & 0xFF);
}

std::vector<BYTE> and_make_frame(BYTE start, BYTE letter, std::string_view parameters) {
  // Length byte N is the parameter count plus 5: patient 'a' with "A" gives 6, matching kPatient.
  std::vector<BYTE> frame{start, static_cast<BYTE>(parameters.size() + AND_FRAME_OVERHEAD), letter};
  for (char c : parameters) frame.push_back(static_cast<BYTE>(c));  // (insert trips a false array-bounds warning at -O2)
  frame.push_back(AND_END);
  frame.push_back(and_check_byte(frame.data(), static_cast<WORD>(frame.size())));
  return frame;
}
