// The menu dialog with CloseProgramWithRetry within reach; the tests run it on
// the dialog harness (Harnessed<MenuDlg>).
#pragma once

#include "QuarrowDlg.h"

namespace menu_testing {

class MenuDlg : public CQuarrowDlg {
 public:
  using CQuarrowDlg::CloseProgramWithRetry;
};

}  // namespace menu_testing
