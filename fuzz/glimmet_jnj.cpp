// Glimmet's JNJ receiver, waiting for the reply to any of its commands.
#include <cstdint>
#include <iterator>

#include "dialog_fuzz.h"
#include "glimmet_probe.h"

// Each run builds on the one dialog from dialog_fuzz and resets its JNJ receive state, so bytes
// from earlier inputs do not carry over.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int kCommands[] = {JNJ_CMD_NONE,       JNJ_CMD_DISCONNECT, JNJ_CMD_READ_VERSION,
                                  JNJ_CMD_READ_SERIAL, JNJ_CMD_DELETE_RECORDS, JNJ_CMD_READ_COUNT,
                                  JNJ_CMD_READ_RECORD, JNJ_CMD_READ_RTC,   JNJ_CMD_WRITE_RTC};
  auto& fuzz = fuzzing::dialog_fuzz<GlimmetFuzzProbe>(CGlimmetDlg::IDD);
  GlimmetFuzzProbe& d = fuzz.dialog();
  if (size < 2) return 0;
  d.reset_jnj_state();
  d.m_nMeterType = METER_JNJ;
  d.m_bAnswered = 0;
  // The first byte picks one of the nine commands by modulo, e.g. 17 % 9 = 8 selects
  // JNJ_CMD_WRITE_RTC.
  d.m_nJnjCommand = kCommands[data[0] % std::size(kCommands)];
  d.m_nJnjRecordCount = data[1] & 0x0F;
  // The index is only set for READ_RECORD and stays in 0..count: high nibble 10 with count 3 gives
  // 10 % 4 = 2; every other command gets -1.
  d.m_nJnjRecordIndex = d.m_nJnjCommand == JNJ_CMD_READ_RECORD ? (data[1] >> 4) % (d.m_nJnjRecordCount + 1) : -1;
  for (size_t i = 2; i < size; ++i) fuzz.receive(d.m_pSerial, data[i]);
  fuzz.settle();
  return 0;
}
