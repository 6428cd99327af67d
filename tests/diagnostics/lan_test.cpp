// The LAN test in process: the FTP test program's argument from the settings, the
// dialog hidden while the program runs, the LED of the wireless start, a missing
// program or driver, and the buttons that report nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "LANTest.h"
#include "OmnicheckDlg.h"
#include "ScmDriver.h"
#include "debug_capture.h"
#include "dialog_harness.h"
#include "journal.h"
#include "run_program.h"
#include "scm_service.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DebugCapture;
using testing_support::DialogHarness;
using testing_support::Harnessed;
using testing_support::Journal;

// Unset before each case and in the destructor, so no case's environment leaks into the next case
// or a later test.
const char* const kFtpKeys[] = {"TERMINAL_FTP_SERVER", "TERMINAL_FTP_USER", "TERMINAL_FTP_PASSWORD"};
// Server, user and password joined by '$', the form every case's expected argument takes.
const std::string kDefaultArgument = "192.168.0.10$ZK805$8539";

// The dialog with each change of its visibility in the journal.
class LanProbe : public CLANTest {
 public:
  // Null until the fixture sets it; WindowProc skips journaling while it is null.
  Journal* journal = nullptr;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    // A nonzero wparam in WM_SHOWWINDOW means the window is being shown.
    if (message == WM_SHOWWINDOW && journal) journal->add(wparam ? "shown" : "hidden");
    return CLANTest::WindowProc(message, wparam, lparam);
  }
};

class LanTest : public ::testing::Test {
 protected:
  // Set in the constructor, before the dialog handles any message, so no visibility change is
  // missed.
  LanTest() { dialog_.journal = &journal_; }
  ~LanTest() override {
    for (const char* key : kFtpKeys) unsetenv(key);
    // Dumps the captured debug output only when the test failed.
    if (HasFailure()) std::fputs(("--- debug output ---\n" + debug_.text() + "\n---\n").c_str(), stderr);
  }
  void run(const std::function<void()>& script) { ui_.run(dialog_, script, "0.1"); }
  // The probe program as the SD card's FTP test program.
  void install_program() {
    fs::create_directories(root_.path() / "SDMemory");
    // Each test gets a fresh TempRoot, so copy_file does not find an existing file.
    fs::copy_file(testing_support::helper_path("diagnostics_ftp_probe"), root_.path() / "SDMemory" / "Ostrand.exe");
  }
  void write_settings(const std::string& text) {
    fs::create_directories(root_.path() / "Settings");
    const fs::path file = root_.path() / "Settings" / "suite.conf";
    // Truncates, so a shorter text leaves no tail of an earlier file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  }
  // What the probe program was given: the number of arguments and the first.
  std::pair<int, std::string> given() {
    std::ifstream in(root_.path() / "run" / "ftp_probe.args", std::ios::binary);
    // Stays -1 if the probe never wrote its file.
    int count = -1;
    in >> count;
    // Skips the newline after the count. rdbuf then reads the rest whole, keeping blanks, tabs and
    // an empty argument intact.
    in.get();
    std::stringstream rest;
    rest << in.rdbuf();
    return {count, rest.str()};
  }
  // Presses a start button and waits until the dialog is shown again after `ends`
  // more lines "Process Killed" or "Create failure".
  std::vector<std::string> press_start(int id) {
    const size_t from = journal_.size();
    // Counts the end lines already traced, plus one, so the wait needs exactly one new end line
    // from this press, whether success or failure.
    const size_t done = debug_.count("Process Killed\r\n") + debug_.count("Create failure\r\n") + 1;
    EXPECT_TRUE(ui_.click(id));
    EXPECT_TRUE(ui_.wait([&] {
      return debug_.count("Process Killed\r\n") + debug_.count("Create failure\r\n") == done &&
             ::IsWindowVisible(ui_.hwnd());
    }));
    // Only the journal entries this press added, for example "hidden", the debug line, then
    // "shown".
    return since(from);
  }
  std::vector<std::string> since(size_t from) {
    std::vector<std::string> all = journal_.entries();
    // The min keeps the start inside the journal if from is past its end.
    return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
  }

  testing_support::TempRoot root_;
  Journal journal_;
  // Declared after journal_, which it takes by address, so debug lines are journaled as "debug
  // ..." between the visibility entries.
  DebugCapture debug_{&journal_};
  DialogHarness ui_;
  // Declared after ui_, so it is built after the harness and destroyed before it.
  Harnessed<LanProbe> dialog_{ui_};
};

struct ArgumentCase {
  const char* what;
  const char* file;                          // the settings file, or null for none
  std::map<std::string, std::string> env;    // TERMINAL_FTP_* set for this case
  std::string argument;                      // what the program is given
  const char* refused_key;                   // the key a note names, or null for no note
  std::string refused_value;                 // never in the debug output
};

TEST_F(LanTest, TheArgumentComesFromTheSettingsAndARefusedValueFromItsDefault) {
  const std::string long_label(63, 'h');
  // Three 63-character labels, three dots and 61 characters make 253, the longest server accepted;
  // appending one more character makes the refused 254.
  const std::string host_253 = long_label + "." + long_label + "." + long_label + "." + std::string(61, 'h');
  // The longest user accepted. The 65-character case is refused.
  const std::string word_64(64, 'w');
  const ArgumentCase cases[] = {
      {"defaults", nullptr, {}, kDefaultArgument, nullptr, ""},
      {"every key in the file", "ftp_server=ftp-01.line.local\nftp_user=tester\nftp_password=p@ss:w0rd!#=\n", {},
       "ftp-01.line.local$tester$p@ss:w0rd!#=", nullptr, ""},
      {"environment over the file", "ftp_server=10.0.0.7\nftp_user=tester\n",
       {{"TERMINAL_FTP_SERVER", "10.20.30.40"}, {"TERMINAL_FTP_PASSWORD", "Env!Secret"}},
       "10.20.30.40$tester$Env!Secret", nullptr, ""},
      {"longest values", nullptr,
       {{"TERMINAL_FTP_SERVER", host_253}, {"TERMINAL_FTP_USER", word_64}, {"TERMINAL_FTP_PASSWORD", "x"}},
       host_253 + "$" + word_64 + "$x", nullptr, ""},
      {"server octet above 255", nullptr, {{"TERMINAL_FTP_SERVER", "10.0.0.256"}}, kDefaultArgument, "ftp_server",
       "10.0.0.256"},
      {"server with three octets", "ftp_server=10.77.0\n", {}, kDefaultArgument, "ftp_server", "10.77.0"},
      {"server with a blank", "ftp_server=ftp host.lan\n", {}, kDefaultArgument, "ftp_server", "ftp host.lan"},
      {"server with a dollar", nullptr, {{"TERMINAL_FTP_SERVER", "ftp$evil.lan"}}, kDefaultArgument, "ftp_server",
       "ftp$evil.lan"},
      {"server taken for an option", nullptr, {{"TERMINAL_FTP_SERVER", "-oProxy.lan"}}, kDefaultArgument,
       "ftp_server", "-oProxy.lan"},
      {"server of 254 characters", nullptr, {{"TERMINAL_FTP_SERVER", host_253 + "h"}}, kDefaultArgument,
       "ftp_server", host_253 + "h"},
      {"server with an underscore", nullptr, {{"TERMINAL_FTP_SERVER", "ftp_box.lan"}}, kDefaultArgument,
       "ftp_server", "ftp_box.lan"},
      {"empty user", "ftp_user=\n", {}, kDefaultArgument, "ftp_user", ""},
      {"user with a dollar", nullptr, {{"TERMINAL_FTP_USER", "op$rator"}}, "192.168.0.10$ZK805$8539", "ftp_user",
       "op$rator"},
      {"user of 65 characters", nullptr, {{"TERMINAL_FTP_USER", word_64 + "w"}}, kDefaultArgument, "ftp_user",
       word_64 + "w"},
      {"password with a blank", "ftp_password=Open Sesame\n", {}, kDefaultArgument, "ftp_password", "Open Sesame"},
      {"password with a tab", nullptr, {{"TERMINAL_FTP_PASSWORD", "Tab\tSecret"}}, kDefaultArgument, "ftp_password",
       "Tab\tSecret"},
      {"password not ASCII", nullptr, {{"TERMINAL_FTP_PASSWORD", "비밀번호"}}, kDefaultArgument, "ftp_password",
       "비밀번호"},
      {"password with a dollar", nullptr, {{"TERMINAL_FTP_PASSWORD", "Pay$Day9"}}, kDefaultArgument,
       "ftp_password", "Pay$Day9"},
  };
  install_program();
  // All cases share one dialog. Each case resets the settings and environment before pressing
  // start.
  run([&] {
    for (const ArgumentCase& c : cases) {
      SCOPED_TRACE(c.what);
      std::error_code ec;
      // Removes the previous case's settings. The error code absorbs a missing directory.
      fs::remove_all(root_.path() / "Settings", ec);
      if (c.file) write_settings(c.file);
      for (const char* key : kFtpKeys) unsetenv(key);
      for (const auto& [key, value] : c.env) setenv(key.c_str(), value.c_str(), 1);
      // Only traces after this offset belong to the current case.
      const size_t before = debug_.text().size();
      press_start(IDC_BTN_WIRED_START);
      // Every case passes exactly one argument; a refused value yields the default argument.
      EXPECT_EQ(given(), (std::pair<int, std::string>{1, c.argument}));
      const std::string traced = debug_.text().substr(before);
      if (c.refused_key) {
        EXPECT_NE(traced.find(std::string("Settings: ") + c.refused_key + " must be"), std::string::npos) << traced;
        // An empty value is not searched for, since find("") always matches at 0.
        if (!c.refused_value.empty()) EXPECT_EQ(traced.find(c.refused_value), std::string::npos) << traced;
      } else {
        EXPECT_EQ(traced.find("Settings:"), std::string::npos) << traced;
      }
    }
  });
  // Neither the argument nor a password, default or set, is ever traced.
  const std::string traced = debug_.text();
  // Covers both the default and configured passwords and the parts of the joined argument.
  for (const char* secret : {"8539", "p@ss:w0rd", "Env!Secret", "ZK805$", "$x"})
    EXPECT_EQ(traced.find(secret), std::string::npos) << secret;
}

TEST_F(LanTest, TheWiredStartHidesTheDialogUntilTheProgramEndsAndLeavesTheLed) {
  // A driver is served, so the empty call list shows the wired start never drives the LED.
  testing_support::ScmService scm(root_.path(), &journal_);
  install_program();
  run([&] {
    EXPECT_EQ(press_start(IDC_BTN_WIRED_START),
              (std::vector<std::string>{"hidden", "debug Process Killed\r\n", "shown"}));
  });
  EXPECT_TRUE(scm.calls().empty());
}

TEST_F(LanTest, TheWirelessStartLightsTheLedWhileTheProgramRuns) {
  testing_support::ScmService scm(root_.path(), &journal_);
  install_program();
  // With this event present the probe blocks until it is set, keeping the program running while
  // the LED and the visibility are checked.
  HANDLE release = CreateEvent(nullptr, FALSE, FALSE, L"FtpProbeRelease");
  run([&] {
    const size_t from = journal_.size();
    ASSERT_TRUE(ui_.click(IDC_BTN_WIRELESS_START));
    // The first driver call is the LED going on. The program is still running and the dialog is
    // hidden.
    ASSERT_TRUE(ui_.wait([&] { return !scm.calls().empty(); }));
    EXPECT_TRUE(scm.driver().state().led);
    EXPECT_FALSE(::IsWindowVisible(ui_.hwnd()));
    EXPECT_FALSE(debug_.contains("Process Killed"));
    SetEvent(release);
    ASSERT_TRUE(ui_.wait([&] { return ::IsWindowVisible(ui_.hwnd()) != FALSE; }));
    // The two driver calls come on either side of the program's end, matching the LED found on
    // while it ran and off afterwards.
    EXPECT_EQ(since(from),
              (std::vector<std::string>{"hidden", "scm 1001", "debug Process Killed\r\n", "scm 1002", "shown"}));
    EXPECT_FALSE(scm.driver().state().led);
  });
  CloseHandle(release);
  // The probe received one argument in the wireless case as well.
  EXPECT_EQ(given().first, 1);
}

TEST_F(LanTest, WithoutTheDriverTheWirelessStartStillWaitsForTheProgram) {
  install_program();
  // The probe sets this once it runs, so the test knows the program started before checking for
  // the driver failure.
  HANDLE started = CreateEvent(nullptr, FALSE, FALSE, L"FtpProbeStarted");
  HANDLE release = CreateEvent(nullptr, FALSE, FALSE, L"FtpProbeRelease");
  run([&] {
    const size_t from = journal_.size();
    ASSERT_TRUE(ui_.click(IDC_BTN_WIRELESS_START));
    ASSERT_EQ(WaitForSingleObject(started, 30000), WAIT_OBJECT_0);
    ASSERT_TRUE(ui_.wait([&] { return debug_.contains("ScmOpenHandle failed!\r\n"); }));
    EXPECT_FALSE(::IsWindowVisible(ui_.hwnd()));
    EXPECT_FALSE(debug_.contains("Process Killed"));
    SetEvent(release);
    ASSERT_TRUE(ui_.wait([&] { return ::IsWindowVisible(ui_.hwnd()) != FALSE; }));
    EXPECT_EQ(since(from), (std::vector<std::string>{"hidden", "debug ScmOpenHandle failed!\r\n",
                                                     "debug Process Killed\r\n", "shown"}));
  });
  CloseHandle(started);
  CloseHandle(release);
}

TEST_F(LanTest, WithoutTheProgramEitherStartOnlyBlinksTheDialog) {
  testing_support::ScmService scm(root_.path(), &journal_);
  run([&] {
    // Both starts trace a create failure and show the dialog again. The empty call list shows no
    // LED is driven.
    for (int id : {IDC_BTN_WIRED_START, IDC_BTN_WIRELESS_START}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(press_start(id), (std::vector<std::string>{"hidden", "debug Create failure\r\n", "shown"}));
    }
  });
  EXPECT_TRUE(scm.calls().empty());
}

// --- from the main dialog ---

class LanFromMainDialog : public ::testing::TestWithParam<int> {
 protected:
  // Reads every line of the main dialog's result list.
  std::vector<std::wstring> lines() {
    std::vector<std::wstring> out;
    HWND list = ::GetDlgItem(ui_.hwnd(), IDC_LIST_RESULT);
    const LRESULT count = ::SendMessage(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      wchar_t buffer[128] = {};
      ::SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
      out.push_back(buffer);
    }
    return out;
  }

  testing_support::TempRoot root_;
  DebugCapture debug_;
  DialogHarness ui_;
  Harnessed<COmnicheckDlg> main_{ui_};
};

TEST_P(LanFromMainDialog, ItsButtonsReportNothingAndTheMainDialogComesBack) {
  testing_support::ScmService scm(root_.path());
  ui_.close_with(IDC_BTN_EXIT);
  ui_.run(main_, [&] {
    ASSERT_TRUE(ui_.click(IDC_BTN_LAN_TEST));
    HWND test = nullptr;
    // The LAN dialog is recognised by its wired OK button, which the main dialog lacks.
    ASSERT_TRUE(ui_.wait([&] {
      test = ::GetForegroundWindow();
      return test && test != ui_.hwnd() && ::GetDlgItem(test, IDC_BTN_WIRED_OK);
    }));
    // The main dialog stays hidden while the LAN test is open.
    EXPECT_FALSE(::IsWindowVisible(ui_.hwnd()));
    // The verdict clicks are posted before the ending click, so they are handled first, yet none
    // of them adds a report line.
    for (int id : {IDC_BTN_WIRED_OK, IDC_BTN_WIRED_ERROR, IDC_BTN_WIRELESS_OK, IDC_BTN_WIRELESS_ERROR})
      ::PostMessage(::GetDlgItem(test, id), BM_CLICK, 0, 0);
    ::PostMessage(::GetDlgItem(test, GetParam()), BM_CLICK, 0, 0);
    // Waits for the LAN dialog to be destroyed and the main dialog to be shown again.
    ASSERT_TRUE(ui_.wait([&] { return !::IsWindow(test) && ::IsWindowVisible(ui_.hwnd()); }));
    // Only the header and the LAN title: the verdict buttons add nothing to the list.
    EXPECT_EQ(lines(), (std::vector<std::wstring>{L"테스트 시작", L"===================================================",
                                                  L" ", L"8. LAN Test"}));
  });
  EXPECT_TRUE(scm.calls().empty());
  EXPECT_FALSE(debug_.contains("WindowProc message"));
}

INSTANTIATE_TEST_SUITE_P(Ends, LanFromMainDialog, ::testing::Values(IDOK, IDCANCEL),
                         [](const auto& info) { return std::string(info.param == IDOK ? "ok" : "cancel"); });

}  // namespace
