/*
 * Computes the Infopia check bytes and uses them to seal and validate records and build the
 * time-set frame.
 */
#include "InfopiaFrame.h"

namespace {

void put_check(BYTE s, BYTE* out) {
  out[0] = s;
  // The second check byte is 2 * s modulo 256: s = 3 gives 3, 6.
  out[1] = static_cast<BYTE>((2 * s) & 0xFF);
}

// Valid for 0 to 99 only; 7 gives '0', '7'.
void put_two_digits(int value, BYTE* out) {
  int tens = value / 10;
  out[0] = static_cast<BYTE>('0' + tens);
  out[1] = static_cast<BYTE>('0' + (value - 10 * tens));
}

}  // namespace

BYTE infopia_sum(const BYTE* bytes, int count) {
  int sum = 0;
  // Bytes below '0' add negative amounts; & 0xFF keeps the result modulo 256.
  for (int i = 0; i < count; ++i) sum += static_cast<int>(bytes[i]) - 0x30;
  return static_cast<BYTE>(sum & 0xFF);
}

void infopia_seal_record(BYTE* record) {
  put_check(infopia_sum(record, INFOPIA_RECORD_CHECKED), &record[INFOPIA_RECORD_CHECKED]);
}

bool infopia_record_valid(const BYTE* record) {
  BYTE check[2];
  put_check(infopia_sum(record, INFOPIA_RECORD_CHECKED), check);
  if (record[20] != check[0] || record[21] != check[1]) return false;
  // Bytes 4 to 16 must be ASCII digits even when the check bytes agree.
  for (int i = 4; i <= 16; ++i)
    if (record[i] < '0' || record[i] > '9') return false;
  return true;
}

void infopia_build_time(int year, int month, int day, int hour, int minute, BYTE (&frame)[INFOPIA_TIME_FRAME_SIZE]) {
  frame[0] = 'P', frame[1] = 'D', frame[2] = 'T';
  const int fields[] = {year % 100, month, day, hour, minute};
  for (int i = 0; i < 5; ++i) put_two_digits(fields[i], &frame[3 + 2 * i]);
  // The check covers only the ten digits at bytes 3 to 12, not "PDT".
  put_check(infopia_sum(&frame[3], 10), &frame[13]);
}
