// The Infopia glucose meter's ASCII frames: the 6-byte record-count header that
// answers 'S', the 22-byte records that follow it, and the 15-byte time-set frame.
// Records and the time-set frame end in two check bytes: s, the sum of (byte - '0')
// over the bytes before them modulo 256, then (2 * s) modulo 256.
#pragma once

#include "wintypes.h"

#define INFOPIA_HEADER_SIZE 6
#define INFOPIA_RECORD_SIZE 22
#define INFOPIA_TIME_FRAME_SIZE 15

// Bytes of a record before its two check bytes.
#define INFOPIA_RECORD_CHECKED 20

// (sum of (byte - 0x30)) modulo 256 over `count` bytes.
BYTE infopia_sum(const BYTE* bytes, int count);

// Fills bytes 20 and 21 of a record with the check bytes of bytes 0 to 19.
void infopia_seal_record(BYTE* record);

// Whether a record's check bytes agree with its first 20 bytes, and its date,
// time and glucose fields (bytes 4 to 16) hold ASCII digits, as in every record
// a meter sends: anything else is line noise that happens to sum right.
bool infopia_record_valid(const BYTE* record);

// The time-set frame "PDT", YY MM DD hh mm as ASCII digits (the year modulo 100),
// then the check bytes of the ten digits.
void infopia_build_time(int year, int month, int day, int hour, int minute, BYTE (&frame)[INFOPIA_TIME_FRAME_SIZE]);
