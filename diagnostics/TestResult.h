// What a test dialog reports to the main dialog: WM_TEST_RESULT with the test
// number in wParam and the report in lParam. A report is the set of item bits
// (set = the item passed) with RESULT_ALL_PASSED and RESULT_COMPLETED; 0 means
// the test was cancelled.
#pragma once

#include <afxwin.h>

#include <vector>

#define WM_TEST_RESULT 0xFDB

#define TEST_LCD 1
#define TEST_TOUCH 2
#define TEST_KEY 3
#define TEST_SOUND 4
#define TEST_UART 5
#define TEST_POWER 6
#define TEST_COUNT 6

#define RESULT_ALL_PASSED 0x200u
#define RESULT_COMPLETED 0x400u

// One test item: its bit in the test's report and the line listed when it is clear.
struct TestItem {
  int nTest;
  DWORD dwBit;
  LPCWSTR pszLine;
};

// Every item of every test, in the order the decoding lists them.
extern const TestItem g_testItems[];
extern const int g_nTestItems;

// The lines the main dialog adds for one report, the closing blank line included.
std::vector<CString> DecodeTestResult(WPARAM wTest, LPARAM lReport);
