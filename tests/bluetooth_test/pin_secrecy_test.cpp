// The whole set-up against the module peer, in process, with the PIN from each of
// its sources: every setting is confirmed and the PIN never reaches the debug
// output, in text or as traced bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "device_server.h"
#include "peer_table.h"
#include "pty_port.h"
#include "scm_device.h"
#include "support/tandrel_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace tandrel_testing;

// Each form the PIN could take in the debug output: its text, and its bytes in hex joined by ", "
// or by ",".
std::vector<std::string> spellings(const std::string& pin) {
  const Bytes bytes = bytes_of(pin);
  return {pin, testing_support::hex(bytes, ", "), testing_support::hex(bytes, ",")};
}

class PinSecrecyTest : public DialogFixture {
 protected:
  PinSecrecyTest() : DialogFixture(false) {}
  // Clears the variable so a case's PIN cannot reach later tests in the same process.
  ~PinSecrecyTest() override {
    close_dialog();
    unsetenv("TERMINAL_BT_PIN");
  }

  // COM3 gets the bt-module peer. The SCM driver's power-on and reset notices are passed to that
  // port as driver signals, so the reset button acts on the module.
  void start_terminal() {
    port_ = std::make_unique<sim::PtyPort>("COM3", (root_.path() / "dev" / "COM3").string());
    std::string error;
    auto peer = sim::make_peer("bt-module", {}, error);
    ASSERT_TRUE(peer) << error;
    port_->set_peer("bt-module", std::move(peer));
    scm_.set_listener([this](sim::ScmNotice n) {
      if (n == sim::ScmNotice::bt_power_on) port_->signal(sim::DriverSignal::bt_power_on);
      if (n == sim::ScmNotice::bt_reset) port_->signal(sim::DriverSignal::bt_reset);
    });
    server_ = std::make_unique<sim::DeviceServer>((root_.path() / "dev" / "SCM1").string(),
                                                  [this](const kernel::DeviceRequest& r) { return scm_.handle(r); });
  }

  bool ok(int id) { return ui_.wait([&] { return label(id) == L"OK"; }); }

  // Every button in turn, each waited for where it has a label of its own.
  void run_setup() {
    // A status of 0 means there is no label to wait on, so the step after MUX1 follows at once.
    // The last button waits on the MUX label.
    const std::pair<int, int> steps[] = {
        {IDC_BT_RESET, IDC_STATUS_RESET}, {IDC_MUX1, 0},
        {IDC_SET_HDP, IDC_STATUS_HDP},    {IDC_SSP, IDC_STATUS_SSP},
        {IDC_AUTH, IDC_STATUS_AUTH},      {IDC_SET_NAME, IDC_STATUS_NAME},
        {IDC_SET_CONFIG, IDC_STATUS_CONFIG}, {IDC_SET, IDC_STATUS_MUX},
    };
    for (auto [button, status] : steps) {
      click(button);
      if (status) {
        EXPECT_TRUE(ok(status)) << "label " << status << " after button " << button;
      }
    }
  }

  sim::ScmDriver scm_;
  std::unique_ptr<sim::PtyPort> port_;
  std::unique_ptr<sim::DeviceServer> server_;
};

TEST_F(PinSecrecyTest, EverySettingConfirmedAndThePinNeverTraced) {
  struct Case {
    const char* what;
    const char* file;  // suite.conf, owner only; null for none
    const char* env;
    std::vector<std::string> secrets;  // never in the debug output
  };
  const Case cases[] = {
      {"default", nullptr, nullptr, {"6917"}},
      {"from the file", "bt_pin=2580\n", nullptr, {"2580"}},
      {"from the environment", nullptr, "4821", {"4821"}},
      {"refused, default used", nullptr, "48x1", {"6917", "48x1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    close_dialog();
    server_.reset();
    // The server goes before the port, because the SCM listener it feeds sends signals to port_.
    port_.reset();
    std::error_code ec;
    // Settings is removed in every case so a file from an earlier case cannot supply the PIN. The
    // error_code form keeps a missing directory from throwing.
    fs::remove_all(root_.path() / "Settings", ec);
    if (c.file) {
      fs::create_directories(root_.path() / "Settings");
      std::ofstream(root_.path() / "Settings" / "suite.conf") << c.file;
      // The file is left readable and writable by its owner only, as the case's file comment asks.
      fs::permissions(root_.path() / "Settings" / "suite.conf", fs::perms::owner_read | fs::perms::owner_write);
    }
    // The last argument 1 overwrites a value left by an earlier case.
    if (c.env)
      setenv("TERMINAL_BT_PIN", c.env, 1);
    else
      unsetenv("TERMINAL_BT_PIN");
    start_terminal();
    // A fresh capture per case, so only this case's output is searched.
    DebugCapture debug;
    open_dialog();
    run_setup();
    for (int id : {IDC_STATUS_RESET, IDC_STATUS_MUX, IDC_STATUS_HDP, IDC_STATUS_SSP, IDC_STATUS_AUTH,
                   IDC_STATUS_NAME, IDC_STATUS_CONFIG})
      EXPECT_EQ(label(id), L"OK") << id;
    close_dialog();  // flushes what the trace held back
    std::string text = debug.text();
    EXPECT_NE(text.find("Send data = "), std::string::npos);  // the other frames are traced
    // At least four masked bytes must appear, so the PIN frame is traced in masked form rather
    // than left out.
    EXPECT_NE(text.find("**, **, **, **, "), std::string::npos);
    // In the refused case both the rejected value and the default used instead must stay out of
    // the output.
    for (const auto& secret : c.secrets)
      for (const auto& spelling : spellings(secret))
        EXPECT_EQ(text.find(spelling), std::string::npos) << "\"" << spelling << "\" in the debug output";
  }
}

}  // namespace
