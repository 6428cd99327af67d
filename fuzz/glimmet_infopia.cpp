// Glimmet's Infopia receiver, from each state a reply can arrive in: line noise
// never shows as a reading unless the reading's fields are digits.
#include <cstdint>
#include <regex>

#include "dialog_fuzz.h"
#include "glimmet_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int kStates[] = {INFOPIA_STATE_S_SENT, INFOPIA_STATE_TIME_SENT, INFOPIA_STATE_T_SENT,
                                INFOPIA_STATE_ERS_SENT, INFOPIA_STATE_IDLE};
  static const std::wregex kReading(
      L"[^]*\\(date = 20[0-9]{2}-[0-9]{1,2}-[0-9]{1,2} [0-9]{1,2}:[0-9]{1,2}:00 Gluco = [0-9]{1,3}\\)");
  auto& fuzz = fuzzing::dialog_fuzz<GlimmetFuzzProbe>(CGlimmetDlg::IDD);
  GlimmetFuzzProbe& d = fuzz.dialog();
  if (size < 1) return 0;
  d.reset_infopia_state();
  d.m_nMeterType = METER_INFOPIA;
  d.m_bAnswered = data[0] & 0x80 ? 1 : 0;
  d.m_nInfopiaState = kStates[(data[0] & 0x7F) % std::size(kStates)];
  ::SetDlgItemText(fuzz.hwnd(), IDC_STATIC_TEXT, L"");
  for (size_t i = 1; i < size; ++i) fuzz.receive(d.m_pSerial, data[i]);
  fuzz.settle();
  const std::wstring shown = fuzz.text(IDC_STATIC_TEXT);
  if (shown.find(L"(date = ") != std::wstring::npos)
    fuzzing::check(std::regex_match(shown, kReading), "a reading shown is made of digits");
  return 0;
}
