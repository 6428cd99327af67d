// What a test dialog reports to the main dialog: WM_TEST_RESULT with the test
// number in wParam and the report in lParam. A report is the set of item bits
// (set = the item passed) with RESULT_ALL_PASSED and RESULT_COMPLETED; 0 means
// the test was cancelled.
#pragma once

#include "afxwin.h"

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

// Item bits of each test (set = the item passed). g_testItems lists them with
// their lines; a test's items together are TestItemBits(test).
#define LCD_RESULT_RED 0x01u
#define LCD_RESULT_GREEN 0x02u
#define LCD_RESULT_BLUE 0x04u
#define LCD_RESULT_WHITE 0x08u
#define LCD_RESULT_BLACK 0x10u
#define LCD_RESULT_COLOR_BARS 0x20u

#define TOUCH_RESULT_TOP_LEFT 0x01u
#define TOUCH_RESULT_BOTTOM_LEFT 0x02u
#define TOUCH_RESULT_BOTTOM_RIGHT 0x04u
#define TOUCH_RESULT_TOP_RIGHT 0x08u
#define TOUCH_RESULT_CENTRE 0x10u

#define KEY_RESULT_HOME 0x01u
#define KEY_RESULT_CALL 0x02u
#define KEY_RESULT_LED 0x04u
#define KEY_RESULT_MEASURE 0x08u
#define KEY_RESULT_EMERGENCY 0x10u
#define KEY_RESULT_VOLUME_UP 0x20u
#define KEY_RESULT_VOLUME_DOWN 0x40u
#define KEY_RESULT_EXHAUST 0x80u
#define KEY_RESULT_GM_DETECT 0x100u

#define SOUND_SPEAKER_LEFT 0x01u
#define SOUND_SPEAKER_RIGHT 0x02u
#define SOUND_EARJACK_LEFT 0x04u
#define SOUND_EARJACK_RIGHT 0x08u
#define SOUND_MIC 0x10u
#define SOUND_EXT_MIC 0x20u

#define UART_RESULT_COM2 0x01u
#define UART_RESULT_COM6 0x02u
#define UART_RESULT_SD 0x04u
#define UART_RESULT_USB 0x08u

#define POWER_RESULT_EXTERNAL 0x01u
#define POWER_RESULT_LED 0x02u
#define POWER_RESULT_BACKLIGHT 0x04u

// One test item: its bit in the test's report and the line listed when it is clear.
struct TestItem {
  int nTest;
  DWORD dwBit;
  LPCWSTR pszLine;
};

// Every item of every test, in the order the decoding lists them.
extern const TestItem g_testItems[];
extern const int g_nTestItems;

// Every item bit of a test; 0 for a number that is no test.
DWORD TestItemBits(int nTest);

// The report of a test that was ended with its OK button (the LCD test: with
// either button at the colour bars): the item bits with RESULT_ALL_PASSED when
// they are exactly the test's items, else without it, and with RESULT_COMPLETED.
DWORD CompleteTestResult(int nTest, DWORD dwItems);

// The lines the main dialog adds for one report, the closing blank line included.
std::vector<CString> DecodeTestResult(WPARAM wTest, LPARAM lReport);
