// The Presmor dialog with the receive state its harnesses set, its byte echo on
// standard output silenced for the run.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "PresmorDlg.h"
#include "dialog_fuzz.h"

class PresmorFuzzProbe : public CPresmorDlg {
 public:
  using CPresmorDlg::m_bConnected;
  using CPresmorDlg::m_nProtocol;
  using CPresmorDlg::m_pSerial;
  using CPresmorDlg::reset_and_receiver;
};

// Runs the bytes after the first through the receiver of `protocol`; the first
// byte's low bit says whether the meter counts as connected.
inline void presmor_receive(int protocol, const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    return true;
  }();
  (void)quiet;
  auto& fuzz = fuzzing::dialog_fuzz<PresmorFuzzProbe>(CPresmorDlg::IDD);
  PresmorFuzzProbe& d = fuzz.dialog();
  if (size < 1) return;
  d.reset_and_receiver();
  d.m_nProtocol = protocol;
  d.m_bConnected = data[0] & 1;
  for (size_t i = 1; i < size; ++i) fuzz.receive(d.m_pSerial, data[i]);
  fuzz.settle();
}
