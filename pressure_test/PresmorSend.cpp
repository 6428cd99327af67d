// The seven frames to the meter, each followed by its command name on stdout.
#include <cstdio>

#include "AndFrame.h"
#include "JenexFrame.h"
#include "PresmorDlg.h"

// A null port or a failed write only logs a debug message; the command name is printed either way.
void CPresmorDlg::send_frame(const BYTE* pFrame, DWORD nLength, const char* pszName) {
  BOOL written = m_pSerial ? m_pSerial->WriteData(pFrame, nLength) : FALSE;
  if (!written) OutputDebugString(L"Serial Port WriteData Failed");
  std::printf("%s", pszName);
  std::fflush(stdout);
}

void CPresmorDlg::send_jenex_config() {
  // Jenex frames are fixed and already carry their check byte, so all 11 bytes are sent as stored.
  send_frame(jenex_frames::kConfig.data(), 11, "Jenex Send Configuration Command \n");
}

void CPresmorDlg::send_jenex_start() {
  send_frame(jenex_frames::kStart.data(), 11, "Send Start Measurement Command ");
}

void CPresmorDlg::send_jenex_stop() {
  send_frame(jenex_frames::kStop.data(), 11, "Send Jenex Stop Command ");
}

void CPresmorDlg::send_and_config() {
  // sealed appends the check byte, so each A&D length is its body plus one: 8 + 1 = 9 here, 5 + 1
  // = 6 for patient and end, 10 + 1 = 11 for start.
  auto frame = and_frames::sealed(and_frames::kConfig);
  send_frame(frame.data(), 9, "AND Send Configuration Command \n");
}

void CPresmorDlg::send_and_patient() {
  auto frame = and_frames::sealed(and_frames::kPatient);
  send_frame(frame.data(), 6, "Send Patient Command ");
}

void CPresmorDlg::send_and_start() {
  auto frame = and_frames::sealed(and_frames::kStart);
  send_frame(frame.data(), 11, "Send AND Start Command ");
}

void CPresmorDlg::send_and_end() {
  auto frame = and_frames::sealed(and_frames::kEnd);
  send_frame(frame.data(), 6, "Send End Measurement Command ");
}

// Stop, exhaust button and closing: the current family's stop or end frame.
void CPresmorDlg::send_stop_of_family() {
  // Any family other than Jenex gets the A&D end frame.
  if (m_nProtocol == PROTOCOL_JENEX)
    send_jenex_stop();
  else
    send_and_end();
}
