// The byte trace of the receiver ("%02X, " per byte) that never shows the PIN.
// Bytes that may begin the PIN are held back until they prove not to; the PIN's
// own bytes are traced as "**, " each. Held bytes that are still outstanding when
// the trace is flushed are masked as well.
#pragma once

#include <string>

#include "windows.h"

class CPinMaskedTrace {
 public:
  explicit CPinMaskedTrace(std::string pin = std::string()) : m_pin(std::move(pin)) {}
  void SetPin(std::string pin);

  void Byte(BYTE b);
  void Flush();

 private:
  static void TraceByte(BYTE b);
  static void TraceMasked(size_t count);

  std::string m_pin;
  std::string m_held;
};
