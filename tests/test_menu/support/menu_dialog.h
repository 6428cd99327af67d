// The menu dialog with hooks for the tests: CloseProgramWithRetry within reach,
// and steps that run one by one on the dialog's thread once it is up.
#pragma once

#include <functional>
#include <vector>

#include "QuarrowDlg.h"

namespace menu_testing {

class MenuDlg : public CQuarrowDlg {
 public:
  using CQuarrowDlg::CloseProgramWithRetry;

  // Each step runs from its own posted message, after the input the step
  // before it posted.
  std::vector<std::function<void(MenuDlg&)>> steps;

  void next_step();

 protected:
  BOOL OnInitDialog() override;
  LRESULT OnStep(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  size_t next_ = 0;
};

// Runs the menu modally as the application's main window; DoModal's result.
INT_PTR run_menu(MenuDlg& dlg);

}  // namespace menu_testing
