// The item-bit table, the verdict of a completed test and the decoding of a
// report into result lines.
#include "TestResult.h"

// A test's lines are listed in table order, which is not always bit order. The key test lists LED,
// bit 0x04, last.
const TestItem g_testItems[] = {
    {TEST_LCD, LCD_RESULT_RED, L"    빨간색 표시 오류."},
    {TEST_LCD, LCD_RESULT_GREEN, L"    녹색 표시 오류."},
    {TEST_LCD, LCD_RESULT_BLUE, L"    파란색 표시 오류."},
    {TEST_LCD, LCD_RESULT_WHITE, L"    흰색 표시 오류."},
    {TEST_LCD, LCD_RESULT_BLACK, L"    검정색 표시 오류."},
    {TEST_LCD, LCD_RESULT_COLOR_BARS, L"    ColorBar 표시 오류."},
    {TEST_TOUCH, TOUCH_RESULT_TOP_LEFT, L"    좌상단 오류."},
    {TEST_TOUCH, TOUCH_RESULT_BOTTOM_LEFT, L"    좌하단 오류."},
    {TEST_TOUCH, TOUCH_RESULT_BOTTOM_RIGHT, L"    우하단 오류."},
    {TEST_TOUCH, TOUCH_RESULT_TOP_RIGHT, L"    우상단 오류."},
    {TEST_TOUCH, TOUCH_RESULT_CENTRE, L"    중간 오류."},
    {TEST_KEY, KEY_RESULT_HOME, L"    홈 버튼 오류."},
    {TEST_KEY, KEY_RESULT_CALL, L"    전화 버튼 오류."},
    {TEST_KEY, KEY_RESULT_MEASURE, L"    측정 버튼 오류."},
    {TEST_KEY, KEY_RESULT_EMERGENCY, L"    응급 버튼 오류."},
    {TEST_KEY, KEY_RESULT_VOLUME_UP, L"    Volume UP 오류."},
    {TEST_KEY, KEY_RESULT_VOLUME_DOWN, L"    Volume Down 오류."},
    {TEST_KEY, KEY_RESULT_EXHAUST, L"    배기 버튼 오류."},
    {TEST_KEY, KEY_RESULT_GM_DETECT, L"    혈당계 감지 버튼 오류."},
    {TEST_KEY, KEY_RESULT_LED, L"    LED 오류."},
    {TEST_SOUND, SOUND_SPEAKER_LEFT, L"    내부Speaker 왼쪽 오류."},
    {TEST_SOUND, SOUND_SPEAKER_RIGHT, L"    내부Speaker 오른쪽 오류."},
    {TEST_SOUND, SOUND_EARJACK_LEFT, L"    Earjack 왼쪽 오류."},
    {TEST_SOUND, SOUND_EARJACK_RIGHT, L"    Earjack 오른쪽 오류."},
    {TEST_SOUND, SOUND_MIC, L"    내부 마이크 오류."},
    {TEST_SOUND, SOUND_EXT_MIC, L"    외부 마이크 오류."},
    {TEST_UART, UART_RESULT_COM2, L"    혈당계쪽 통신 오류."},
    {TEST_UART, UART_RESULT_COM6, L"    혈압계쪽 통신 오류."},
    {TEST_UART, UART_RESULT_SD, L"    SD Card 오류."},
    {TEST_UART, UART_RESULT_USB, L"    USB 오류."},
    {TEST_POWER, POWER_RESULT_EXTERNAL, L"    외부전원 오류."},
    {TEST_POWER, POWER_RESULT_LED, L"    LED 오류."},
    {TEST_POWER, POWER_RESULT_BACKLIGHT, L"    Backlight 오류."},
};

// The element count is derived from the array size, so an added row is counted without further
// changes.
const int g_nTestItems = static_cast<int>(sizeof(g_testItems) / sizeof(g_testItems[0]));

// Example: TEST_POWER collects 0x01, 0x02 and 0x04 into 0x07, and TEST_KEY gives 0x1FF.
DWORD TestItemBits(int nTest) {
  DWORD dwBits = 0;
  for (int i = 0; i < g_nTestItems; ++i)
    if (g_testItems[i].nTest == nTest) dwBits |= g_testItems[i].dwBit;
  return dwBits;
}

DWORD CompleteTestResult(int nTest, DWORD dwItems) {
  // The comparison is on the whole word, so only item bits may be passed in. A missing item, or
  // any extra bit, drops RESULT_ALL_PASSED.
  if (dwItems == TestItemBits(nTest))
    dwItems |= RESULT_ALL_PASSED;
  else
    dwItems &= ~RESULT_ALL_PASSED;
  // RESULT_COMPLETED is set in every case, so a completed report is never 0 and is never read as a
  // cancel.
  return dwItems | RESULT_COMPLETED;
}

std::vector<CString> DecodeTestResult(WPARAM wTest, LPARAM lReport) {
  std::vector<CString> lines;
  // A test number outside 1 to TEST_COUNT gets only the closing blank line.
  if (wTest >= 1 && wTest <= TEST_COUNT) {
    const int nTest = static_cast<int>(wTest);
    const DWORD dwReport = static_cast<DWORD>(lReport);
    // The LCD test always reports with RESULT_COMPLETED, so its 0 is not a cancel.
    if (nTest != TEST_LCD && dwReport == 0) {
      lines.push_back(L">>검사를 취소하였습니다.");
    } else if (dwReport & RESULT_ALL_PASSED) {
      lines.push_back(L">>정상적으로 동작합니다.");
    } else {
      // Each item of this test whose bit is clear adds its line. For example, the power report
      // 0x403 lists only the backlight line.
      lines.push_back(L">>오류가 발생하였습니다.");
      lines.push_back(L">>오류내용은 아래와 같습니다.");
      for (int i = 0; i < g_nTestItems; ++i)
        if (g_testItems[i].nTest == nTest && !(dwReport & g_testItems[i].dwBit))
          lines.push_back(g_testItems[i].pszLine);
    }
  }
  // Pushed in every case, so the returned vector is never empty.
  lines.push_back(L" ");
  return lines;
}
