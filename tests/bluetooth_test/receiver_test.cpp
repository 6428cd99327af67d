// The receiver: line mode, frame mode, where frames end, the length rule, start
// bytes that cut a frame, and the checks of every step.
#include <gtest/gtest.h>

#include "support/tandrel_fixture.h"

namespace {

using namespace tandrel_testing;

// Kept in this order, so confirmed() lists ids in this order and every expected vector below must
// follow it.
const int kLabels[] = {IDC_STATUS_RESET, IDC_STATUS_MUX,  IDC_STATUS_HDP,   IDC_STATUS_SSP,
                       IDC_STATUS_AUTH,  IDC_STATUS_NAME, IDC_STATUS_CONFIG};

class ReceiverTest : public DialogFixture {
 protected:
  void SetUp() override { open_dialog(); }

  // The labels that read "OK".
  std::vector<int> confirmed() const {
    std::vector<int> ids;
    for (int id : kLabels)
      if (label(id) == L"OK") ids.push_back(id);
    return ids;
  }
  // The trace puts the whole received text between "--receiveList = " and "--\r\n", so an empty
  // string matches a frame traced with no text.
  bool traced(const std::string& text) const { return debug_.contains("--receiveList = " + text + "--\r\n"); }
};

const std::string kListing =
    "SET BT BDADDR 00:07:80:4a:5b:6c\r\nSET BT NAME VeloraManager\r\nSET BT AUTH * 6917\r\n"
    "SET BT SSP 3 0\r\nSET PROFILE HDP SINK 1f VeloraManager\r\nSET CONTROL CONFIG 0000 0000 0900\r\n"
    "SET CONTROL MUX 1\r\n";

// Each case reopens the dialog so no label carries over, sets the step by hand and feeds the reply
// as one control frame. A line confirms a label only at the step that expects it, and step 6 (the
// listing) confirms several at once. Matching is exact: an upper-case "1F", another PIN or config
// "0800" confirms nothing. Steps -1 and 7 confirm nothing at all.
TEST_F(ReceiverTest, EachStepConfirmsOnlyItsOwnLines) {
  struct Case {
    const char* what;
    int step;
    std::string reply;
    std::vector<int> labels;
  };
  const std::vector<Case> cases{
      {"ready", 0, "READY.\r\n", {IDC_STATUS_RESET}},
      {"ready in the middle", 0, "BOOT\r\nREADY.\r\nWT", {IDC_STATUS_RESET}},
      {"mux at its own step", 1, "SET CONTROL MUX 1\r\n", {}},
      {"hdp", 2, "SET PROFILE HDP SINK 1f VeloraManager\r\n", {IDC_STATUS_HDP}},
      {"hdp with an upper-case 1F", 2, "SET PROFILE HDP SINK 1F VeloraManager\r\n", {}},
      {"ssp", 3, "SET BT SSP 3 0\r\n", {IDC_STATUS_SSP}},
      {"ssp at the wrong step", 2, "SET BT SSP 3 0\r\n", {}},
      {"auth", 4, "SET BT AUTH * 6917\r\n", {IDC_STATUS_AUTH}},
      {"auth with another pin", 4, "SET BT AUTH * 1234\r\n", {}},
      {"name", 5, "SET BT NAME VeloraManager\r\n", {IDC_STATUS_NAME}},
      {"whole listing", 6, kListing,
       {IDC_STATUS_MUX, IDC_STATUS_HDP, IDC_STATUS_SSP, IDC_STATUS_AUTH, IDC_STATUS_NAME}},
      {"partial listing", 6, "SET BT SSP 3 0\r\nSET CONTROL MUX 1\r\n", {IDC_STATUS_MUX, IDC_STATUS_SSP}},
      {"ready at the listing", 6, "READY.\r\n", {}},
      {"config as written", 10, "SET CONTROL CONFIG 0000 0000 0800\r\n", {}},
      {"config as the module keeps it", 10, "SET CONTROL CONFIG 0000 0000 0900\r\n", {IDC_STATUS_CONFIG}},
      {"nothing sent yet", -1, kListing + "READY.\r\n", {}},
      {"an unknown step", 7, kListing, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    close_dialog();
    open_dialog();
    dlg_->m_nStep = c.step;
    feed(control_frame(c.reply));
    EXPECT_EQ(confirmed(), c.labels);
  }
}

// The link byte here differs from the control link's, so the text is traced as empty and no label
// changes, even though the text would confirm the reset at step 0.
TEST_F(ReceiverTest, FrameOnAnotherLinkConfirmsNothing) {
  dlg_->m_nStep = 0;
  const std::string text = "READY.\r\n";
  Bytes frame{0xBF, 0x01, 0x00, static_cast<uint8_t>(text.size())};
  for (char c : text) frame.push_back(static_cast<uint8_t>(c));  // (insert trips a false array-bounds warning at -O2)
  frame.push_back(0xFE);
  feed(frame);
  EXPECT_TRUE(traced(""));
  EXPECT_TRUE(confirmed().empty());
}

TEST_F(ReceiverTest, LineModeTracesLinesUntilTheFirstStartByte) {
  dlg_->m_nStep = 0;
  // CR does not end a line, so both halves come out in one trace that ends at the LF.
  feed(Bytes{0x41, 0x42, 0x0D, 0x43, 0x44, 0x0A});
  EXPECT_TRUE(traced("AB\rCD\n"));
  feed("READY.\r\n");  // plain text confirms nothing
  EXPECT_TRUE(traced("READY.\r\n"));
  EXPECT_TRUE(confirmed().empty());
  EXPECT_FALSE(dlg_->m_bInFrame);
  // The same text inside a control frame does confirm the reset.
  feed(control_frame("READY.\r\n"));
  EXPECT_EQ(confirmed(), std::vector<int>{IDC_STATUS_RESET});
  // Text after the first frame is no line any more: dropped by the next start byte.
  size_t lines = debug_.writes().size();
  feed("SOME TEXT\r\n");
  auto writes = debug_.writes();
  // Checks only the writes added after the frame, so the lines traced earlier do not count.
  for (size_t i = lines; i < writes.size(); ++i) EXPECT_EQ(writes[i].find("--receiveList"), std::string::npos);
}

// A frame ends once its declared length is reached and a byte with the trailer value (0x00)
// arrives. The last payload byte counts as that byte if it has the value.
TEST_F(ReceiverTest, WhereAFrameEnds) {
  dlg_->m_nStep = 3;
  // An empty frame ends at its length byte; the trailer after it is a stray byte.
  feed(Bytes{0xBF, 0xFF, 0x00, 0x00});
  // A zero-length frame is traced, and done, as soon as its length byte arrives.
  EXPECT_TRUE(traced(""));
  EXPECT_EQ(dlg_->m_nRxCount, 0);
  feed(Bytes{0x00});
  // The trailer after the empty frame is kept as one stray byte in the receive list.
  EXPECT_EQ(dlg_->m_rxList.GetCount(), 1);
  // A wrong trailer keeps the frame open until a byte with the trailer value.
  feed(Bytes{0xBF, 0xFF, 0x00, 0x0E});
  feed("SET BT SSP 3 0");
  // Two bytes past the declared length without the trailer value leave the frame unfinished, so
  // SSP stays unconfirmed.
  feed(Bytes{0x55, 0x66});
  EXPECT_TRUE(confirmed().empty());
  feed(Bytes{0x00});
  EXPECT_EQ(confirmed(), std::vector<int>{IDC_STATUS_SSP});
}

TEST_F(ReceiverTest, PayloadEndingInTheTrailerValueEndsThereAndTheNextFrameStillCounts) {
  dlg_->m_nStep = 5;
  // The explicit length keeps the final NUL, so the 19th payload byte has the trailer value and
  // ends the frame.
  std::string text("SET BT NAME Velora\0", 19);
  Bytes frame{0xBF, 0xFF, 0x00, static_cast<uint8_t>(text.size())};
  for (char c : text) frame.push_back(static_cast<uint8_t>(c));  // (insert trips a false -Warray-bounds at -O3)
  feed(frame);  // no trailer yet: done at the last payload byte
  // The trace is matched only up to the text before the NUL.
  EXPECT_TRUE(debug_.contains("--receiveList = SET BT NAME Velora"));
  feed(Bytes{0x00});  // the trailer: a stray byte
  // The stray trailer must not spoil the next frame.
  feed(control_frame("SET BT NAME VeloraManager"));
  EXPECT_EQ(confirmed(), std::vector<int>{IDC_STATUS_NAME});
}

TEST_F(ReceiverTest, FlagsByteOneAddsTwoHundredFiftySix) {
  dlg_->m_nStep = 3;
  std::string payload(246, 'x');
  payload += "SET BT SSP 3 0";  // the last 14 of 260 bytes
  ASSERT_EQ(payload.size(), 260u);
  // Flags 0x01 and length 0x04 declare 256 + 4 = 260 bytes. Only 259 of them are fed first.
  Bytes frame{0xBF, 0xFF, 0x01, 0x04};
  // (no insert: it trips a false -Warray-bounds at -O3)
  for (size_t i = 0; i + 1 < payload.size(); ++i) frame.push_back(static_cast<uint8_t>(payload[i]));
  feed(frame);
  EXPECT_EQ(dlg_->m_nFrameLen, 260);
  EXPECT_TRUE(confirmed().empty());
  // The 260th byte completes the payload and the 0x00 ends the frame.
  feed(Bytes{static_cast<uint8_t>(payload.back()), 0x00});
  EXPECT_EQ(confirmed(), std::vector<int>{IDC_STATUS_SSP});
}

TEST_F(ReceiverTest, FlagsLengthRule) {
  struct Case {
    uint8_t flags, length;
    int expected;
  };
  // From the cases, bit 0 of the flags adds 256 and bit 1 adds 1024. For example, flags 0x03 with
  // length 0x01 gives 1024 + 256 + 1 = 1281.
  const Case cases[] = {{0x00, 0x04, 4}, {0x01, 0x04, 260}, {0x02, 0x00, 1024}, {0x03, 0x01, 1281}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.flags));
    feed(Bytes{0xBF, 0xFF, c.flags, c.length});
    EXPECT_EQ(dlg_->m_nFrameLen, c.expected);
  }
}

// A start byte seen in any position drops whatever was half-received and begins a new frame. This
// holds even where a link, flags or length byte was expected, and in line mode after a stray line.
// The whole frame after it must still confirm SSP.
TEST_F(ReceiverTest, StartByteAnywhereBeginsANewFrame) {
  const std::string ssp = "SET BT SSP 3 0";
  const std::vector<std::pair<const char*, Bytes>> cuts{
      {"as link", {0xBF}},
      {"as flags", {0xBF, 0xFF}},
      {"as length", {0xBF, 0xFF, 0x00}},
      {"in the payload", {0xBF, 0xFF, 0x00, 0x0E, 'S', 'E', 'T'}},
      {"after a stray line", {'S', 'E', 'T', ' ', 'B', 'T', '\r', '\n'}},
  };
  for (const auto& [what, before] : cuts) {
    SCOPED_TRACE(what);
    close_dialog();
    open_dialog();
    dlg_->m_nStep = 3;
    Bytes bytes = before;
    Bytes frame = control_frame(ssp);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    feed(bytes);
    EXPECT_EQ(confirmed(), std::vector<int>{IDC_STATUS_SSP});
  }
}

// Once a label reads OK, a different reply or a reply at another step does not reset it.
TEST_F(ReceiverTest, LabelsStayOkOnceSet) {
  dlg_->m_nStep = 3;
  feed(control_frame("SET BT SSP 3 0"));
  feed(control_frame("SET BT SSP 1 0"));
  dlg_->m_nStep = 2;
  feed(control_frame("SET BT SSP 3 0"));
  EXPECT_EQ(confirmed(), std::vector<int>{IDC_STATUS_SSP});
}

}  // namespace
