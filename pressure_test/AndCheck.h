// Check byte of an A&D blood-pressure-meter frame: the low byte of the
// complemented CRC-16 (polynomial 0x1021, start 0xFFFF, most significant bit
// first) over the bytes before it.
#pragma once

#include <windows.h>

BYTE and_check_byte(const BYTE* data, WORD length);
