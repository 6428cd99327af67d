// What the receiver keeps is bounded by the module's largest frame: an endless line
// or frame is dropped with a note, and the replies after it still count.
#include <gtest/gtest.h>

#include "support/tandrel_fixture.h"

namespace {

using namespace tandrel_testing;

constexpr int kMaxKept = BT_MAX_PAYLOAD + BT_FRAME_OVERHEAD;
const char kDropNote[] = "bytes dropped, longer than any reply";

class ReceiveBoundTest : public DialogFixture {
 protected:
  void SetUp() override { open_dialog(); }
};

Bytes repeated(uint8_t b, size_t n) { return Bytes(n, b); }

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(ReceiveBoundTest, EndlessInputIsDroppedAndLaterRepliesStillCount) {
  struct Case {
    const char* what;
    Bytes noise;  // fed twice
  };
  const Case cases[] = {
      {"a line without its end", repeated('A', 600)},
      {"a frame longer than the module sends", joined({{0xBF, 0xFF, 0x03, 0x01}, repeated('x', 600)})},
      {"a frame whose trailer never comes", joined({{0xBF, 0xFF, 0x00, 0x02, 'o', 'k'}, repeated(0x55, 600)})},
      {"stray bytes after a frame", joined({control_frame("BOOT"), repeated(0x55, 600)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    close_dialog();
    open_dialog();
    dlg_->m_nStep = 3;
    for (int i = 0; i < 2; ++i) {
      feed(c.noise);
      EXPECT_LE(dlg_->m_rxList.GetCount(), kMaxKept);
      EXPECT_LE(dlg_->m_nRxCount, kMaxKept);
    }
    EXPECT_TRUE(debug_.contains(kDropNote));
    if (!dlg_->m_bInFrame) {
      // Line mode takes the next whole line again once the long one has ended.
      feed("\r\nNEXT LINE\r\n");
      EXPECT_TRUE(debug_.contains("--receiveList = NEXT LINE\r\n--"));
    }
    feed(control_frame("SET BT SSP 3 0"));
    EXPECT_EQ(label(IDC_STATUS_SSP), CString(L"OK"));
  }
}

TEST_F(ReceiveBoundTest, TheLargestFrameIsKeptWhole) {
  dlg_->m_nStep = 3;
  std::string payload(BT_MAX_PAYLOAD - 14, 'x');
  payload += "SET BT SSP 3 0";
  const Bytes frame = joined({{0xBF, 0xFF, 0x01, 0xFF}, Bytes(payload.begin(), payload.end()), {0x00}});
  ASSERT_EQ(frame.size(), static_cast<size_t>(kMaxKept));
  feed(frame);
  EXPECT_FALSE(debug_.contains(kDropNote));
  EXPECT_EQ(label(IDC_STATUS_SSP), CString(L"OK"));
}

}  // namespace
