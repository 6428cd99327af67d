// The received-byte trace never shows the PIN, and shows every other byte in order.
#include <gtest/gtest.h>

#include "PinMaskedTrace.h"
#include "support/tandrel_fixture.h"

namespace {

using tandrel_testing::DebugCapture;

// Each case builds a fresh trace, feeds its bytes one at a time and flushes. The expected text
// shows every byte as two upper-case hex digits and a comma, with "**" for each masked byte. "A69"
// shows that bytes which could still start the PIN are held back and come out masked at flush.
// "6916917" shows that a broken start lets its leading bytes out in order.
TEST(PinMaskedTrace, MasksThePinWhereverItStandsAndNothingElse) {
  struct Case {
    const char* what;
    std::string pin;
    std::string bytes;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"no pin", "6917", "AB", "41, 42, "},
      {"the pin alone", "6917", "6917", "**, **, **, **, "},
      {"the pin in a line", "6917", "* 6917\r", "2A, 20, **, **, **, **, 0D, "},
      {"a broken start", "6917", "6916917", "36, 39, 31, **, **, **, **, "},
      {"a repeated first digit", "6917", "66917", "36, **, **, **, **, "},
      {"a pin with repeats", "1121", "11121", "31, **, **, **, **, "},
      {"twice", "6917", "69176917", "**, **, **, **, **, **, **, **, "},
      {"a prefix then other text", "6917", "69A", "36, 39, 41, "},
      {"a prefix at the end is masked", "6917", "A69", "41, **, **, "},
      {"no pin configured", "", "6917", "36, 39, 31, 37, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The capture is made before the trace and checked after its scope closes, so anything the
    // trace writes on destruction is counted too.
    DebugCapture debug;
    {
      CPinMaskedTrace trace(c.pin);
      for (char b : c.bytes) trace.Byte(static_cast<BYTE>(b));
      trace.Flush();
    }
    EXPECT_EQ(debug.text(), c.expected);
  }
}

}  // namespace
