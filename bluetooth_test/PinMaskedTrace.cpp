/*
 * Holds received bytes while they still match the start of the PIN; a full match is traced masked,
 * anything else is traced from the front.
 */
#include "PinMaskedTrace.h"

#include "afxwin.h"

void CPinMaskedTrace::SetPin(std::string pin) {
  Flush();
  m_pin = std::move(pin);
}

void CPinMaskedTrace::Byte(BYTE b) {
  if (m_pin.empty()) {
    TraceByte(b);
    return;
  }
  m_held += static_cast<char>(b);
  // With PIN "1234", bytes 1, 2, 5: "12" waits, "125" traces 1, "25" traces 2, then 5.
  while (!m_held.empty()) {
    if (m_held == m_pin) {
      TraceMasked(m_held.size());
      m_held.clear();
      return;
    }
    if (m_pin.compare(0, m_held.size(), m_held) == 0) return;  // may still become the PIN
    TraceByte(static_cast<BYTE>(m_held.front()));
    m_held.erase(0, 1);
  }
}

void CPinMaskedTrace::Flush() {
  TraceMasked(m_held.size());
  m_held.clear();
}

void CPinMaskedTrace::TraceByte(BYTE b) { TRACE(_T("%02X, "), b); }

void CPinMaskedTrace::TraceMasked(size_t count) {
  for (size_t i = 0; i < count; ++i) TRACE(_T("**, "));
}
