// Starting the SD card's programs from the main dialog: hidden while the program
// runs, shown again when it ends; a missing program changes nothing; only the
// camera program's window is sent WM_SHOWWINDOW.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "LANTest.h"
#include "dialog_harness.h"
#include "run_program.h"
#include "support/main_dialog.h"
#include "user/automation.h"

namespace {

using namespace omnicheck_testing;
namespace fs = std::filesystem;

struct ProgramCase {
  const char* name;
  int button;
  const char* path;  // below the terminal root
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

const ProgramCase kPrograms[] = {
    {"camera", IDC_BTN_CAMERA, "SDMemory/Lumivex.exe"},
    {"bluetooth_module", IDC_BTN_BT_INIT, "SDMemory/Tandrel/Brelwick.exe"},
};

class RunProgram : public OmnicheckTest, public ::testing::WithParamInterface<ProgramCase> {
 protected:
  // The endpoint of the started program (the only one of this root).
  std::string program_endpoint() {
    std::string path;
    eventually([&] {
      for (const auto& e : user::automation::endpoints()) {
        std::string body;
        if (user::automation::request(e.path, "windows", body, 3000) == 0 && body.find("\tvisible") != std::string::npos) {
          path = e.path;
          return true;
        }
      }
      return false;
    });
    return path;
  }
};

TEST_P(RunProgram, TheMainDialogIsHiddenUntilTheProgramEnds) {
  const ProgramCase& c = GetParam();
  fs::path target = root_.path() / c.path;
  fs::create_directories(target.parent_path());
  fs::copy_file(testing_support::build_bin_path("standins/termsim-window"), target);
  run([&] {
    std::vector<std::wstring> before = lines();
    click_main(c.button);
    ASSERT_TRUE(eventually([&] { return !::IsWindowVisible(main_hwnd()); }));
    std::string endpoint = program_endpoint();
    ASSERT_FALSE(endpoint.empty());
    EXPECT_FALSE(::IsWindowVisible(main_hwnd()));
    std::string body;
    ASSERT_EQ(user::automation::request(endpoint, "post\t16\t0\t0", body), 0) << body;  // WM_CLOSE
    ASSERT_TRUE(eventually([&] { return ::IsWindowVisible(main_hwnd()) != FALSE; }));
    in_ui([] {});
    EXPECT_EQ(lines(), before);
  });
  EXPECT_EQ(debug_.text(), "");
}

TEST_P(RunProgram, AMissingProgramChangesNothing) {
  const ProgramCase& c = GetParam();
  run([&] {
    std::vector<std::wstring> before = lines();
    click_main(c.button);
    settle();
    EXPECT_TRUE(::IsWindowVisible(main_hwnd()));
    EXPECT_EQ(::GetForegroundWindow(), main_hwnd());
    EXPECT_EQ(lines(), before);
  });
  EXPECT_EQ(debug_.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, RunProgram, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

// --- WM_SHOWWINDOW to a "Lumivex" window ---

std::atomic<int> g_shown{0};  // WM_SHOWWINDOW (TRUE, 0) the "Lumivex" window was sent

LRESULT CALLBACK CountShown(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SHOWWINDOW && wparam == TRUE && lparam == 0) ++g_shown;
  return ::DefWindowProc(hwnd, message, wparam, lparam);
}

struct ShowCase {
  const char* name;
  bool lan_test;  // started from the LAN test, else from the main dialog
  int button;
  const char* path;  // below the terminal root
  int shown;
};

void PrintTo(const ShowCase& c, std::ostream* out) { *out << c.name; }

const ShowCase kShowCases[] = {
    {"camera", false, IDC_BTN_CAMERA, "SDMemory/Lumivex.exe", 1},
    {"bluetooth_module", false, IDC_BTN_BT_INIT, "SDMemory/Tandrel/Brelwick.exe", 0},
    {"ftp", true, IDC_BTN_WIRED_START, "SDMemory/Ostrand.exe", 0},
};

class ShowWindowTo : public ::testing::TestWithParam<ShowCase> {
 protected:
  testing_support::TempRoot root_;
  testing_support::DialogHarness ui_;
  testing_support::Harnessed<COmnicheckDlg> main_{ui_};
  testing_support::Harnessed<CLANTest> lan_{ui_};
};

// A window of class "Lumivex" exists while each program starts; the program is a
// probe without windows of its own.
TEST_P(ShowWindowTo, TheLumivexWindowOnlyForTheCameraProgram) {
  const ShowCase& c = GetParam();
  const fs::path target = root_.path() / c.path;
  fs::create_directories(target.parent_path());
  fs::copy_file(testing_support::helper_path("diagnostics_ftp_probe"), target);
  WNDCLASS wc{};
  wc.lpfnWndProc = CountShown;
  wc.lpszClassName = L"Lumivex";
  RegisterClass(&wc);
  g_shown = 0;
  if (!c.lan_test) ui_.close_with(IDC_BTN_EXIT);
  ui_.run(c.lan_test ? static_cast<CDialog&>(lan_) : main_, [&] {
    HWND lumivex = nullptr;
    ASSERT_TRUE(ui_.in_ui([&] {
      lumivex = ::CreateWindowEx(0, L"Lumivex", L"Lumivex", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }));
    ASSERT_NE(lumivex, nullptr);
    const int commands = ui_.handled(WM_COMMAND);
    ASSERT_TRUE(ui_.click(c.button));
    // The command is handled once the program has ended.
    ASSERT_TRUE(ui_.wait([&] { return ui_.handled(WM_COMMAND) > commands; }));
    EXPECT_TRUE(fs::exists(root_.path() / "run" / "ftp_probe.args")) << "the program did not run";
    ui_.in_ui([&] { ::DestroyWindow(lumivex); });
  });
  EXPECT_EQ(g_shown.load(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Programs, ShowWindowTo, ::testing::ValuesIn(kShowCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
