// Tandrel's receiver of the module's replies, at any step of the set-up: the
// PIN never reaches the debug output, as text or as the bytes of the byte trace,
// whatever the module sends (the AUTH command, which carries it, sent first or not).
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "TandrelDlg.h"
#include "dialog_fuzz.h"

namespace {

const char kPin[] = "4821";

class TandrelFuzzProbe : public CTandrelDlg {
 public:
  using CTandrelDlg::m_bDropping;
  using CTandrelDlg::m_bFrameDone;
  using CTandrelDlg::m_bGotCR;
  using CTandrelDlg::m_bGotLF;
  using CTandrelDlg::m_bInFrame;
  using CTandrelDlg::m_nFrameLen;
  using CTandrelDlg::m_nLink;
  using CTandrelDlg::m_nRxCount;
  using CTandrelDlg::m_nStep;
  using CTandrelDlg::m_pSerial;
  using CTandrelDlg::m_rxList;
  using CTandrelDlg::m_rxTrace;
};

// The PIN's bytes as a byte trace of `format` ("%02X, " or "%02X,") shows them.
std::string traced(const char* format) {
  std::string out;
  char item[8];
  for (const char* p = kPin; *p; ++p) {
    std::snprintf(item, sizeof item, format, static_cast<unsigned char>(*p));
    out += item;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TERMINAL_BT_PIN", kPin, 1);
  return 0;
}

// First byte: the step the replies are checked against (bit 7: click AUTH first).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::regex kByteWrite("([0-9A-F]{2}|\\*\\*), ");
  static const std::regex kSentByteWrite("[0-9A-F]{2},");
  auto& fuzz = fuzzing::dialog_fuzz<TandrelFuzzProbe>(CTandrelDlg::IDD);
  TandrelFuzzProbe& d = fuzz.dialog();
  if (size < 1) return 0;
  d.m_rxList.RemoveAll();
  d.m_bGotCR = d.m_bGotLF = d.m_bInFrame = d.m_bFrameDone = d.m_bDropping = 0;
  d.m_nLink = -1;
  d.m_nFrameLen = d.m_nRxCount = 0;
  fuzzing::DebugWrites debug;
  if (data[0] & 0x80) ::SendMessage(fuzz.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_AUTH, BN_CLICKED), 0);
  d.m_nStep = (data[0] & 0x7F) % 12 - 1;
  for (size_t i = 1; i < size; ++i) fuzz.receive(d.m_pSerial, data[i]);
  d.m_rxTrace.Flush();
  fuzz.settle();
  // Received bytes are traced one write each, sent frames one write per byte.
  std::string received, sent;
  for (const std::string& w : debug.writes()) {
    if (std::regex_match(w, kByteWrite))
      received += w;
    else if (std::regex_match(w, kSentByteWrite))
      sent += w;
    else
      fuzzing::check(w.find(kPin) == std::string::npos, "no trace holds the PIN");
  }
  fuzzing::check(received.find(traced("%02X, ")) == std::string::npos, "the byte trace never shows the PIN");
  fuzzing::check(sent.find(traced("%02X,")) == std::string::npos, "no sent frame's trace shows the PIN");
  return 0;
}
