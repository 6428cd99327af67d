// The main dialog in process: the buttons without a handler change nothing, and
// the exit button ends the dialog with code 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "OmnicheckDlg.h"
#include "debug_capture.h"
#include "dialog_harness.h"
#include "run_program.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DialogHarness;
using testing_support::Harnessed;

class MainDialog : public ::testing::Test {
 protected:
  MainDialog() { ui_.close_with(IDC_BTN_EXIT); }
  ~MainDialog() override {
    if (HasFailure()) std::fputs(("--- debug output ---\n" + debug_.text() + "\n---\n").c_str(), stderr);
  }

  testing_support::TempRoot root_;
  testing_support::DebugCapture debug_;
  DialogHarness ui_;
  Harnessed<COmnicheckDlg> main_{ui_};
};

TEST_F(MainDialog, TheExitButtonEndsTheDialogWithCodeOne) {
  EXPECT_EQ(ui_.run(main_, [] {}), 1);
}

// The three "Empty." buttons, and the two disabled ones whose command is sent anyway.
TEST_F(MainDialog, ButtonsWithoutAHandlerChangeNothing) {
  // Every program the main dialog or the LAN test can start, as a probe that
  // writes run/ftp_probe.args when it runs.
  for (const char* program : {"SDMemory/Lumivex.exe", "SDMemory/Tandrel/Brelwick.exe", "SDMemory/Ostrand.exe"}) {
    fs::create_directories((root_.path() / program).parent_path());
    fs::copy_file(testing_support::helper_path("diagnostics_ftp_probe"), root_.path() / program);
  }
  const int kButtons[] = {IDC_BTN_EMPTY1, IDC_BTN_EMPTY3, IDC_BTN_EMPTY2, IDC_BTN_BATCH_TEST, IDC_BTN_SERIAL_MAC};
  std::vector<std::wstring> before, after;
  ui_.run(main_, [&] {
    before = ui_.list_lines(IDC_LIST_RESULT);
    const int commands = ui_.handled(WM_COMMAND);
    for (int id : kButtons) ASSERT_TRUE(ui_.click(id)) << id;
    // A handler that ran a dialog modally would not have returned yet.
    ASSERT_TRUE(ui_.wait([&] {
      HWND front = ::GetForegroundWindow();
      return ui_.handled(WM_COMMAND) == commands + static_cast<int>(std::size(kButtons)) ||
             (front && front != ui_.hwnd());
    }));
    HWND front = ::GetForegroundWindow();
    EXPECT_EQ(front, ui_.hwnd()) << "a dialog came up";
    if (front && front != ui_.hwnd()) ui_.in_ui([&] { ::EndDialog(front, IDCANCEL); });
    EXPECT_TRUE(::IsWindowVisible(ui_.hwnd()));
    after = ui_.list_lines(IDC_LIST_RESULT);
  });
  EXPECT_EQ(after, before);
  EXPECT_FALSE(fs::exists(root_.path() / "run" / "ftp_probe.args")) << "a program was started";
  EXPECT_EQ(debug_.text(), "");
}

}  // namespace
