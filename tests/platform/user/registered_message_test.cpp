// Registered window messages: one name, one number in the terminal root.
#include <gtest/gtest.h>

#include "temp_root.h"
#include "windows.h"

namespace {

// Registered numbers must fall in 0xC000 to 0xFFFF. Registering the same name again, in any letter
// case, returns the first number, and an empty or null name gives 0.
TEST(RegisterWindowMessage, OneNameGivesOneNumberWithoutRegardToCase) {
  testing_support::TempRoot root;
  UINT system = RegisterWindowMessage(L"RMSG_SYSTEM");
  UINT other = RegisterWindowMessage(L"RMSG_OTHER");
  EXPECT_GE(system, 0xC000u);
  EXPECT_LE(system, 0xFFFFu);
  EXPECT_NE(system, other);
  EXPECT_EQ(RegisterWindowMessage(L"RMSG_SYSTEM"), system);
  EXPECT_EQ(RegisterWindowMessage(L"rmsg_system"), system);
  EXPECT_EQ(RegisterWindowMessage(L""), 0u);
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

// 1024 by 600 is the same size the view-show test passes to SetWindowPos.
TEST(GetSystemMetrics, ScreenIs1024By600) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
}

}  // namespace
