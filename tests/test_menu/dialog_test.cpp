// The menu dialog in process: the termination pass before the menu shows, the
// buttons that start the test programs without waiting, and "X".
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "debug_capture.h"
#include "dialog_harness.h"
#include "kernel/text.h"
#include "support/call_log.h"
#include "support/kernel_calls.h"
#include "support/menu_dialog.h"
#include "support/menu_fixture.h"
#include "user/input.h"

namespace {

using namespace menu_testing;

const wchar_t* const kShellPaths[] = {
    L"\\Windows\\Dovrane.exe", L"\\Windows\\Kessmire.exe", L"\\Windows\\Tolvarin.exe",
    L"\\Windows\\Miradock.exe", L"\\Windows\\Pellow.exe",  L"\\Windows\\Quenmoor.exe",
};

struct Program {
  int button;
  const wchar_t* path;
  const wchar_t* name;
};

const Program kPrograms[] = {
    {IDC_BUTTON_BASIC, L"\\NANDFlash\\Quarrow\\Corvane.exe", L"Corvane.exe"},
    {IDC_BUTTON_BLUETOOTH, L"\\NANDFlash\\Quarrow\\Tandrel.exe", L"Tandrel.exe"},
    {IDC_BUTTON_GLUCOSE, L"\\NANDFlash\\Quarrow\\Glimmet.exe", L"Glimmet.exe"},
    {IDC_BUTTON_PRESSURE, L"\\NANDFlash\\Quarrow\\Presmor.exe", L"Presmor.exe"},
};

void click(MenuDlg& dlg, int id) { user::input::click(::GetDlgItem(dlg.m_hWnd, id)); }

class MenuDialogTest : public MenuFixture {
 protected:
  // Runs the menu modally as the application's main window, each step on its
  // thread after the input the step before it gave; DoModal's result. The last
  // step ends the menu.
  INT_PTR run_menu(const std::vector<std::function<void(MenuDlg&)>>& steps) {
    dlg_.reset();
    ui_ = std::make_unique<testing_support::DialogHarness>();
    dlg_ = std::make_unique<testing_support::Harnessed<MenuDlg>>(*ui_);
    return ui_->run(*dlg_, [&] {
      for (size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) {
          ASSERT_TRUE(ui_->settle());
        }
        ASSERT_TRUE(ui_->in_ui([&] { steps[i](*dlg_); }));
      }
      ui_->wait([&] { return ui_->hwnd() == nullptr; });
    });
  }
  // The menu's window while it runs.
  HWND menu() const { return ui_ ? ui_->hwnd() : nullptr; }

  std::unique_ptr<testing_support::DialogHarness> ui_;
  std::unique_ptr<testing_support::Harnessed<MenuDlg>> dlg_;
};

TEST_F(MenuDialogTest, ShowsTheMenuOnlyAfterTheShellProgramsAreDealtWith) {
  struct Case {
    const char* name;
    std::vector<const wchar_t*> running;
    Log expected;
  };
  const Case cases[] = {
      // Two fixed pauses and one failed attempt of a second for each program.
      {"none running", {}, fails() + pause_after() + fails() + pause_after() + times(4, fails())},
      {"all running",
       {kShellPaths, kShellPaths + 6},
       ends(1) + pause_after() + ends(1) + pause_after() + times(4, ends(1))},
      // Two of one name are ended by one call; a name listed in other letter
      // case is ended too.
      {"some running",
       {L"\\Windows\\Dovrane.exe", L"\\Windows\\Dovrane.exe", L"\\Shell\\PELLOW.EXE"},
       ends(2) + pause_after() + fails() + pause_after() + fails() + fails() + ends(1) + fails()},
  };
  for (const wchar_t* path : kShellPaths) install(path);
  install(L"\\Shell\\PELLOW.EXE");
  install(L"\\Windows\\Lumivex.exe");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HANDLE> shells;
    for (const wchar_t* path : c.running) {
      shells.push_back(start(path));
      ASSERT_TRUE(shells.back());
    }
    HANDLE bystander = start(L"\\Windows\\Lumivex.exe");
    ASSERT_TRUE(bystander);
    reset_calls();

    int sleeps_while_shown = 0;
    calls().on_sleep = [&](DWORD) { sleeps_while_shown += ::IsWindowVisible(menu()) ? 1 : 0; };
    bool shown = false;
    Log log_when_shown;
    run_menu({[&](MenuDlg& d) {
      shown = ::IsWindowVisible(d.m_hWnd) && user::input::accepts_input(d.m_hWnd);
      log_when_shown = calls().log;
      click(d, IDC_BUTTON_EXIT);
    }});

    EXPECT_TRUE(shown);
    EXPECT_EQ(sleeps_while_shown, 0);
    EXPECT_EQ(log_when_shown, c.expected);
    for (HANDLE h : shells) {
      EXPECT_TRUE(ended(h));
      CloseHandle(h);
    }
    EXPECT_EQ(WaitForSingleObject(bystander, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(bystander, 0);
    EXPECT_TRUE(ended(bystander));
    CloseHandle(bystander);
  }
}

TEST_F(MenuDialogTest, ButtonsStartTheirProgramsWithoutWaitingAndXLeavesThemRunning) {
  for (const Program& p : kPrograms) install(p.path);
  std::vector<size_t> counts_before_exit;
  EXPECT_EQ(run_menu({[](MenuDlg& d) {
                        for (const Program& p : kPrograms) click(d, p.button);
                        // A second press starts a second instance.
                        click(d, IDC_BUTTON_GLUCOSE);
                      },
                      // This step runs while every started program still runs: nothing waited.
                      [&](MenuDlg& d) {
                        for (const Program& p : kPrograms) {
                          const size_t expected = p.button == IDC_BUTTON_GLUCOSE ? 2 : 1;
                          EXPECT_TRUE(wait_running(p.name, expected)) << kernel::to_utf8(p.name);
                          counts_before_exit.push_back(count_running(p.name));
                        }
                        click(d, IDC_BUTTON_EXIT);
                      }}),
            IDCANCEL);
  EXPECT_EQ(counts_before_exit, (std::vector<size_t>{1, 1, 2, 1}));

  // The menu has ended; its programs go on, each started without arguments.
  for (const Program& p : kPrograms) {
    const std::string name = kernel::to_utf8(p.name);
    SCOPED_TRACE(name);
    const size_t expected = p.button == IDC_BUTTON_GLUCOSE ? 2 : 1;
    EXPECT_EQ(count_running(p.name), expected);
    EXPECT_TRUE(wait_starts(name, expected));
    EXPECT_EQ(starts(name), std::vector<std::string>(expected, "args=0"));
  }
}

TEST_F(MenuDialogTest, AMissingProgramDoesNothingVisible) {
  testing_support::DebugCapture debug;
  bool usable = false;
  EXPECT_EQ(run_menu({[](MenuDlg& d) {
                        for (const Program& p : kPrograms) click(d, p.button);
                      },
                      [&](MenuDlg& d) {
                        usable = ::IsWindowVisible(d.m_hWnd) && user::input::accepts_input(d.m_hWnd);
                        click(d, IDC_BUTTON_EXIT);
                      }}),
            IDCANCEL);
  EXPECT_TRUE(usable);
  EXPECT_TRUE(running().empty());
  EXPECT_EQ(debug.text(), "");  // the menu writes no trace
}

}  // namespace
