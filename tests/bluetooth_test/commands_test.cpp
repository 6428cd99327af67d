// What each button writes to the module, what it traces and which step it sets.
#include <gtest/gtest.h>

#include <thread>

#include "device_server.h"
#include "scm_device.h"
#include "support/tandrel_fixture.h"

namespace {

using namespace tandrel_testing;

// The line a traced write adds: "Send data = ", the bytes in hex joined by commas, then CRLF. The
// SSP test shows a comma after the last byte too.
std::string hex_trace(const Bytes& bytes) { return "Send data = " + testing_support::hex(bytes, ",") + "\r\n"; }

class CommandsTest : public DialogFixture {
 protected:
  void SetUp() override { open_dialog(); }
};

TEST_F(CommandsTest, EachButtonWritesItsBytesTracesThemOrNotAndSetsItsStep) {
  struct Case {
    int id;
    Bytes bytes;
    bool traced;
    int step;
  };
  // The explicit length 38 keeps the trailing NUL, which constructing from the literal alone would
  // drop.
  const std::string hdp("SET PROFILE HDP SINK 1F VeloraManager\0", 38);
  const std::vector<Case> cases{
      {IDC_MUX1, bytes_of("SET CONTROL MUX 1\r"), false, 1},
      {IDC_SET_HDP, control_frame(hdp), true, 2},
      {IDC_SSP, control_frame("SET BT SSP 3 0"), true, 3},
      {IDC_AUTH, control_frame("SET BT AUTH * 6917"), false, 4},
      {IDC_SET_NAME, control_frame("SET BT NAME VeloraManager"), true, 5},
      {IDC_SET, {0xBF, 0xFF, 0x00, 0x03, 0x53, 0x45, 0x54, 0x00}, false, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Only debug writes made after this click are compared, so traces from opening the dialog or
    // from earlier cases do not count.
    size_t writes_before = debug_.writes().size();
    click(c.id);
    EXPECT_EQ(written(c.bytes.size()), c.bytes);
    EXPECT_EQ(dlg_->m_nStep, c.step);
    auto writes = debug_.writes();
    std::string traced;
    for (size_t i = writes_before; i < writes.size(); ++i) traced += writes[i];
    // An untraced command must add no debug write at all.
    EXPECT_EQ(traced, c.traced ? hex_trace(c.bytes) : "");
  }
  // The sizes the module counts on.
  EXPECT_EQ(bytes_of("SET CONTROL MUX 1\r").size(), 18u);
  // control_frame adds five bytes to the text and carries its length at index 3. The 38 bytes of
  // hdp give 43, and 0x26 is 38.
  EXPECT_EQ(control_frame(hdp).size(), 43u);
  EXPECT_EQ(control_frame(hdp)[3], 0x26);
}

TEST_F(CommandsTest, SspTraceIsTheFramesBytes) {
  click(IDC_SSP);
  // The frame is 19 bytes: 14 of text plus five, with 0E (14) at index 3 in the expected trace.
  written(19);
  EXPECT_TRUE(debug_.contains(
      "Send data = BF,FF,00,0E,53,45,54,20,42,54,20,53,53,50,20,33,20,30,00,\r\n"))
      << debug_.text();
}

TEST_F(CommandsTest, SetConfigSendsTwoFramesApartAndRepliesToBothCountAtStepTen) {
  dlg_->m_nStep = 2;  // "SET HDP" went last
  Bytes first = control_frame("SET CONTROL CONFIG 0000 0000 0800");
  Bytes second = control_frame("SET CONTROL CONFIG");
  ASSERT_EQ(first.size(), 38u);
  ASSERT_EQ(second.size(), 23u);
  // The module answers the first frame at once, with a text the step before would
  // have taken and the configuration line: the reply must wait for step 10.
  Bytes got_first;
  // Acts as the module: reads the first frame (38 bytes, 33 of text plus five), then answers at
  // once with both lines in one frame.
  std::thread module([&] {
    got_first = line_->read(first.size());
    line_->write(control_frame("SET PROFILE HDP SINK 1f VeloraManager\r\nSET CONTROL CONFIG 0000 0000 0900\r\n"));
  });
  DWORD start = GetTickCount();
  click(IDC_SET_CONFIG);
  // spent covers the whole click, including the pause between the two frames.
  DWORD spent = GetTickCount() - start;
  module.join();
  EXPECT_EQ(got_first, first);
  EXPECT_EQ(written(second.size()), second);
  EXPECT_EQ(dlg_->m_nStep, 10);
  EXPECT_GE(spent, 290u);  // the pause between the two frames
  // Only the config label turns OK. The HDP label stays unset even though the reply holds an HDP
  // line, because the dialog is at step 10 by then.
  ASSERT_TRUE(ui_.wait([&] { return label(IDC_STATUS_CONFIG) == L"OK"; }));
  EXPECT_EQ(label(IDC_STATUS_HDP), L"-----");
}

TEST_F(CommandsTest, CommandIdOfTheQueryAloneSendsTheQuery) {
  // Sends the query's command id directly instead of clicking a button.
  command(IDC_QUERY_CONFIG);
  EXPECT_EQ(written(23), control_frame("SET CONTROL CONFIG"));
  EXPECT_EQ(dlg_->m_nStep, 10);
}

// Without an SCM1 device the reset logs its failure and writes nothing to the line, yet it still
// sets step 0. A READY frame fed afterwards still marks the reset label OK.
TEST_F(CommandsTest, ResetWithoutTheDriverStillSetsStepZero) {
  click(IDC_BT_RESET);
  EXPECT_EQ(dlg_->m_nStep, 0);
  EXPECT_TRUE(debug_.contains("ScmOpenHandle failed!\r\n"));
  EXPECT_TRUE(line_->read_pending().empty());
  feed(Bytes{0xBF, 0xFF, 0x00, 0x08, 'R', 'E', 'A', 'D', 'Y', '.', 0x0D, 0x0A, 0x00});
  EXPECT_EQ(label(IDC_STATUS_RESET), L"OK");
}

TEST_F(CommandsTest, ResetPowersTheModuleThenRestartsIt) {
  std::vector<sim::ScmNotice> notices;
  std::mutex mutex;
  sim::ScmDriver driver;
  driver.set_listener([&](sim::ScmNotice n) {
    std::lock_guard lock(mutex);
    notices.push_back(n);
  });
  // Serving dev/SCM1 under the fixture root lets the reset reach the driver, which must see
  // power-on and then reset, in that order.
  sim::DeviceServer server((root_.path() / "dev" / "SCM1").string(),
                           [&](const kernel::DeviceRequest& r) { return driver.handle(r); });
  click(IDC_BT_RESET);
  EXPECT_EQ(dlg_->m_nStep, 0);
  EXPECT_FALSE(debug_.contains("ScmOpenHandle failed!"));
  // The listener is written to under this mutex, so notices is read under it as well.
  std::lock_guard lock(mutex);
  EXPECT_EQ(notices, (std::vector<sim::ScmNotice>{sim::ScmNotice::bt_power_on, sim::ScmNotice::bt_reset}));
}

class NoPortTest : public DialogFixture {
 protected:
  // With false the fixture gives the dialog no serial port, as the open failure checked below
  // shows.
  NoPortTest() : DialogFixture(false) {}
};

TEST_F(NoPortTest, EveryCommandFailsToWriteAndStillSetsItsStep) {
  open_dialog();
  EXPECT_TRUE(debug_.contains("Serial Port Open Failed"));
  const std::vector<std::pair<int, int>> cases{{IDC_MUX1, 1},     {IDC_SET_HDP, 2}, {IDC_SSP, 3}, {IDC_AUTH, 4},
                                               {IDC_SET_NAME, 5}, {IDC_SET, 6},     {IDC_SET_CONFIG, 10}};
  for (auto [id, step] : cases) {
    SCOPED_TRACE(id);
    size_t before = debug_.writes().size();
    click(id);
    EXPECT_EQ(dlg_->m_nStep, step);
    auto writes = debug_.writes();
    size_t failures = 0;
    for (size_t i = before; i < writes.size(); ++i) failures += writes[i] == "Serial Port WriteData Failed";
    // SET CONFIG writes two frames and so logs two write failures; every other command logs one.
    EXPECT_EQ(failures, id == IDC_SET_CONFIG ? 2u : 1u);
  }
  // The dialog stays open after every failed write.
  EXPECT_NE(dlg_->m_hWnd, nullptr);
}

}  // namespace
