// The item-bit table and the decoding of a report into result lines.
#include "TestResult.h"

const TestItem g_testItems[] = {
    {TEST_LCD, 0x01, L"    빨간색 표시 오류."},
    {TEST_LCD, 0x02, L"    녹색 표시 오류."},
    {TEST_LCD, 0x04, L"    파란색 표시 오류."},
    {TEST_LCD, 0x08, L"    흰색 표시 오류."},
    {TEST_LCD, 0x10, L"    검정색 표시 오류."},
    {TEST_LCD, 0x20, L"    ColorBar 표시 오류."},
    {TEST_TOUCH, 0x01, L"    좌상단 오류."},
    {TEST_TOUCH, 0x02, L"    좌하단 오류."},
    {TEST_TOUCH, 0x04, L"    우하단 오류."},
    {TEST_TOUCH, 0x08, L"    우상단 오류."},
    {TEST_TOUCH, 0x10, L"    중간 오류."},
    {TEST_KEY, 0x01, L"    홈 버튼 오류."},
    {TEST_KEY, 0x02, L"    전화 버튼 오류."},
    {TEST_KEY, 0x08, L"    측정 버튼 오류."},
    {TEST_KEY, 0x10, L"    응급 버튼 오류."},
    {TEST_KEY, 0x20, L"    Volume UP 오류."},
    {TEST_KEY, 0x40, L"    Volume Down 오류."},
    {TEST_KEY, 0x80, L"    배기 버튼 오류."},
    {TEST_KEY, 0x100, L"    혈당계 감지 버튼 오류."},
    {TEST_KEY, 0x04, L"    LED 오류."},
    {TEST_SOUND, 0x01, L"    내부Speaker 왼쪽 오류."},
    {TEST_SOUND, 0x02, L"    내부Speaker 오른쪽 오류."},
    {TEST_SOUND, 0x04, L"    Earjack 왼쪽 오류."},
    {TEST_SOUND, 0x08, L"    Earjack 오른쪽 오류."},
    {TEST_SOUND, 0x10, L"    내부 마이크 오류."},
    {TEST_SOUND, 0x20, L"    외부 마이크 오류."},
    {TEST_UART, 0x01, L"    혈당계쪽 통신 오류."},
    {TEST_UART, 0x02, L"    혈압계쪽 통신 오류."},
    {TEST_UART, 0x04, L"    SD Card 오류."},
    {TEST_UART, 0x08, L"    USB 오류."},
    {TEST_POWER, 0x01, L"    외부전원 오류."},
    {TEST_POWER, 0x02, L"    LED 오류."},
    {TEST_POWER, 0x04, L"    Backlight 오류."},
};

const int g_nTestItems = static_cast<int>(sizeof(g_testItems) / sizeof(g_testItems[0]));

std::vector<CString> DecodeTestResult(WPARAM wTest, LPARAM lReport) {
  std::vector<CString> lines;
  if (wTest >= 1 && wTest <= TEST_COUNT) {
    const int nTest = static_cast<int>(wTest);
    const DWORD dwReport = static_cast<DWORD>(lReport);
    // The LCD test always reports with RESULT_COMPLETED, so its 0 is not a cancel.
    if (nTest != TEST_LCD && dwReport == 0) {
      lines.push_back(L">>검사를 취소하였습니다.");
    } else if (dwReport & RESULT_ALL_PASSED) {
      lines.push_back(L">>정상적으로 동작합니다.");
    } else {
      lines.push_back(L">>오류가 발생하였습니다.");
      lines.push_back(L">>오류내용은 아래와 같습니다.");
      for (int i = 0; i < g_nTestItems; ++i)
        if (g_testItems[i].nTest == nTest && !(dwReport & g_testItems[i].dwBit))
          lines.push_back(g_testItems[i].pszLine);
    }
  }
  lines.push_back(L" ");
  return lines;
}
