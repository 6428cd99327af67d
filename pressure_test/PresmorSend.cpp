// The seven frames to the meter, each followed by its command name on stdout.
#include <cstdio>

#include "AndCheck.h"
#include "BpFrames.h"
#include "PresmorDlg.h"

namespace {

// An A&D frame: the fixed bytes, then their check byte.
template <size_t N>
std::array<BYTE, N + 1> with_check_byte(const std::array<BYTE, N>& body) {
  std::array<BYTE, N + 1> frame{};
  std::copy(body.begin(), body.end(), frame.begin());
  frame[N] = and_check_byte(body.data(), static_cast<WORD>(N));
  return frame;
}

}  // namespace

void CPresmorDlg::send_frame(const BYTE* pFrame, DWORD nLength, const char* pszName) {
  BOOL written = m_pSerial ? m_pSerial->WriteData(pFrame, nLength) : FALSE;
  if (!written) OutputDebugString(L"Serial Port WriteData Failed");
  std::printf("%s", pszName);
  std::fflush(stdout);
}

void CPresmorDlg::send_jenex_config() {
  send_frame(bp_frames::kJenexConfig.data(), 11, "Jenex Send Configuration Command \n");
}

void CPresmorDlg::send_jenex_start() {
  send_frame(bp_frames::kJenexStart.data(), 11, "Send Start Measurement Command ");
}

void CPresmorDlg::send_jenex_stop() {
  send_frame(bp_frames::kJenexStop.data(), 11, "Send Jenex Stop Command ");
}

void CPresmorDlg::send_and_config() {
  auto frame = with_check_byte(bp_frames::kAndConfig);
  send_frame(frame.data(), 9, "AND Send Configuration Command \n");
}

void CPresmorDlg::send_and_patient() {
  auto frame = with_check_byte(bp_frames::kAndPatient);
  send_frame(frame.data(), 6, "Send Patient Command ");
}

void CPresmorDlg::send_and_start() {
  auto frame = with_check_byte(bp_frames::kAndStart);
  send_frame(frame.data(), 11, "Send AND Start Command ");
}

void CPresmorDlg::send_and_end() {
  auto frame = with_check_byte(bp_frames::kAndEnd);
  send_frame(frame.data(), 6, "Send End Measurement Command ");
}

// Stop, exhaust button and closing: the current family's stop or end frame.
void CPresmorDlg::send_stop_of_family() {
  if (m_nProtocol == PROTOCOL_JENEX)
    send_jenex_stop();
  else
    send_and_end();
}
