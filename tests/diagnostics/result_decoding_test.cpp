// The decoding of a test report into result lines, and the result list's 500-line rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestResult.h"
#include "support/main_dialog.h"

namespace {

using Lines = std::vector<std::wstring>;

// The report lines DecodeTestResult produces. Passed and cancelled take one line; an error takes
// these two lines followed by one indented line per failed item.
const wchar_t kPassed[] = L">>정상적으로 동작합니다.";
const wchar_t kCancelled[] = L">>검사를 취소하였습니다.";
const wchar_t kError1[] = L">>오류가 발생하였습니다.";
const wchar_t kError2[] = L">>오류내용은 아래와 같습니다.";

// test and report have the WPARAM and LPARAM types of WM_TEST_RESULT, so the message's raw values
// can be decoded directly.
struct Case {
  const char* name;
  WPARAM test;
  LPARAM report;
  Lines lines;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Report bits seen in these cases: the low bits are the test's items, 0x400 is set by
// CompleteTestResult and 0x200 marks all passed. For example, 0x63F is 0x400 | 0x200 | 0x3F. Every
// decoded report ends with the line " ".
const Case kCases[] = {
    {"lcd_passed", 1, 0x63F, {kPassed, L" "}},
    {"touch_passed", 2, 0x61F, {kPassed, L" "}},
    {"key_passed", 3, 0x7FF, {kPassed, L" "}},
    {"sound_passed", 4, 0x63F, {kPassed, L" "}},
    {"uart_passed", 5, 0x60F, {kPassed, L" "}},
    {"power_passed", 6, 0x607, {kPassed, L" "}},
    {"touch_cancelled", 2, 0, {kCancelled, L" "}},
    {"key_cancelled", 3, 0, {kCancelled, L" "}},
    {"sound_cancelled", 4, 0, {kCancelled, L" "}},
    {"uart_cancelled", 5, 0, {kCancelled, L" "}},
    {"power_cancelled", 6, 0, {kCancelled, L" "}},
    // The LCD test's 0 is no cancel: every colour failed.
    {"lcd_zero",
     1,
     0,
     {kError1, kError2, L"    빨간색 표시 오류.", L"    녹색 표시 오류.", L"    파란색 표시 오류.",
      L"    흰색 표시 오류.", L"    검정색 표시 오류.", L"    ColorBar 표시 오류.", L" "}},
    {"all_passed_wins_over_clear_items", 2, 0x200, {kPassed, L" "}},
    {"lcd_bars_failed", 1, 0x41F, {kError1, kError2, L"    ColorBar 표시 오류.", L" "}},
    {"lcd_blue_failed", 1, 0x43B, {kError1, kError2, L"    파란색 표시 오류.", L" "}},
    // Bits of no item and a missing RESULT_COMPLETED are not looked at.
    {"foreign_bits_ignored", 2, 0x1E0 | 0x1E, {kError1, kError2, L"    좌상단 오류.", L" "}},
    {"completed_not_needed", 6, 0x05, {kError1, kError2, L"    LED 오류.", L" "}},
    // The key test's LED line comes after every key line.
    {"key_led_last",
     3,
     0x400 | 0x1FA,
     {kError1, kError2, L"    홈 버튼 오류.", L"    LED 오류.", L" "}},
    {"key_only_led", 3, 0x5FB, {kError1, kError2, L"    LED 오류.", L" "}},
    {"key_only_led_passed",
     3,
     0x404,
     {kError1, kError2, L"    홈 버튼 오류.", L"    전화 버튼 오류.", L"    측정 버튼 오류.", L"    응급 버튼 오류.",
      L"    Volume UP 오류.", L"    Volume Down 오류.", L"    배기 버튼 오류.", L"    혈당계 감지 버튼 오류.", L" "}},
    {"sound_all_items",
     4,
     0x400,
     {kError1, kError2, L"    내부Speaker 왼쪽 오류.", L"    내부Speaker 오른쪽 오류.", L"    Earjack 왼쪽 오류.",
      L"    Earjack 오른쪽 오류.", L"    내부 마이크 오류.", L"    외부 마이크 오류.", L" "}},
    {"uart_items",
     5,
     0x400,
     {kError1, kError2, L"    혈당계쪽 통신 오류.", L"    혈압계쪽 통신 오류.", L"    SD Card 오류.", L"    USB 오류.",
      L" "}},
    {"power_items", 6, 0x401, {kError1, kError2, L"    LED 오류.", L"    Backlight 오류.", L" "}},
    {"test_zero", 0, 0x63F, {L" "}},
    {"test_seven", 7, 0x63F, {L" "}},
    {"test_huge", static_cast<WPARAM>(-1), 0, {L" "}},
};

class Decoding : public ::testing::TestWithParam<Case> {};

TEST_P(Decoding, AddsTheLinesOfTheReport) {
  const Case& c = GetParam();
  Lines got;
  // Each CString is turned into a std::wstring with str(), so the whole result can be compared as
  // one vector.
  for (const CString& line : DecodeTestResult(c.test, c.report)) got.push_back(line.str());
  EXPECT_EQ(got, c.lines);
}

// Each case is named after its name field, so a failure shows which report broke.
INSTANTIATE_TEST_SUITE_P(Reports, Decoding, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TestItemBits, EveryItemOfEachTest) {
  // The item masks of tests 1 to 6. Test 0 and the test after the last one are out of range and
  // give 0.
  const DWORD kBits[TEST_COUNT + 2] = {0, 0x3F, 0x1F, 0x1FF, 0x3F, 0x0F, 0x07, 0};
  for (int test = 0; test <= TEST_COUNT + 1; ++test) EXPECT_EQ(TestItemBits(test), kBits[test]) << test;
}

// The verdict of a test ended with OK: RESULT_ALL_PASSED only when the items are
// exactly the test's own, RESULT_COMPLETED always.
TEST(CompleteTestResult, AllPassedOnlyForExactlyTheTestsItems) {
  struct Verdict {
    const char* what;
    int test;
    DWORD items;
    DWORD report;
  };
  // CompleteTestResult gives items | 0x400 and adds 0x200 only when the items equal
  // TestItemBits(test). Foreign item bits are kept, as in touch 0x3F giving 0x43F. A 0x200 passed
  // in is cleared: 0x207 gives 0x407.
  const Verdict cases[] = {
      {"lcd passed", TEST_LCD, 0x3F, 0x63F},
      {"lcd bars failed", TEST_LCD, 0x1F, 0x41F},
      {"touch passed", TEST_TOUCH, 0x1F, 0x61F},
      {"key passed", TEST_KEY, 0x1FF, 0x7FF},
      {"key led failed", TEST_KEY, 0x1FB, 0x5FB},
      {"sound passed", TEST_SOUND, 0x3F, 0x63F},
      {"sound speaker left failed", TEST_SOUND, 0x3E, 0x43E},
      {"sound nothing pressed", TEST_SOUND, 0, 0x400},
      {"uart passed", TEST_UART, 0x0F, 0x60F},
      {"power passed", TEST_POWER, 0x07, 0x607},
      {"power nothing judged", TEST_POWER, 0, 0x400},
      // Another test's items are not this test's.
      {"touch with the lcd items", TEST_TOUCH, 0x3F, 0x43F},
      {"a stale all-passed bit is cleared", TEST_UART, 0x207, 0x407},
  };
  for (const Verdict& c : cases) EXPECT_EQ(CompleteTestResult(c.test, c.items), c.report) << c.what;
}

using omnicheck_testing::OmnicheckTest;

TEST_F(OmnicheckTest, StartsWithTheTwoStartLinesAndNoReports) {
  run([&] {
    // A fresh main dialog lists only the start line and the rule line.
    EXPECT_EQ(lines(), (Lines{L"테스트 시작", L"==================================================="}));
    in_ui([&] {
      // test_result is indexed from 0 for test 1, so indices 0 to 5 cover all six tests.
      for (int i = 0; i < 6; ++i) EXPECT_EQ(main().test_result(i), 0u) << i;
    });
  });
}

TEST_F(OmnicheckTest, ReportsAreStoredTracedAndListed) {
  run([&] {
    in_ui([&] {
      main().SendMessage(WM_TEST_RESULT, 2, 0x61F);
      // Test 9 is out of range. It is traced but not stored, and it adds only the closing " "
      // line.
      main().SendMessage(WM_TEST_RESULT, 9, 0x123);
      main().SendMessage(WM_TEST_RESULT, 3, 0x5FB);
    });
    in_ui([&] {
      EXPECT_EQ(main().test_result(1), 0x61Fu);
      // Touch, test 2, lands at index 1 and the key test at index 2. The other indices stay 0.
      EXPECT_EQ(main().test_result(2), 0x5FBu);
      for (int i : {0, 3, 4, 5}) EXPECT_EQ(main().test_result(i), 0u) << i;
    });
    Lines got = lines();
    // WM_TEST_RESULT adds only the decoded lines, with no section title. The key report 0x5FB
    // lacks bit 2, so only the key test's LED line follows the two error lines.
    Lines expected{L"테스트 시작", L"===================================================", kPassed, L" ", L" ",
                   kError1, kError2, L"    LED 오류.", L" "};
    EXPECT_EQ(got, expected);
  });
  EXPECT_TRUE(debug_.contains("WindowProc message: 0xfdb wParam : 0x2, lParam : 0x61f\r\n"));
  EXPECT_TRUE(debug_.contains("WindowProc message: 0xfdb wParam : 0x9, lParam : 0x123\r\n"));
}

TEST_F(OmnicheckTest, ListEmptiesBeforeTheLineAfterFiveHundredAndOne) {
  run([&] {
    in_ui([&] {
      // 2 start lines plus 499 added lines gives 501.
      for (int i = 2; i < 501; ++i) main().AddResultLine(std::to_wstring(i).c_str());
    });
    Lines full = lines();
    ASSERT_EQ(full.size(), 501u);
    EXPECT_EQ(full.back(), L"500");
    in_ui([&] {
      // Top index 500 means the list has scrolled to its last line.
      EXPECT_EQ(main().SendDlgItemMessage(IDC_LIST_RESULT, LB_GETTOPINDEX), 500);
      // Adding a line to a list of 501 first empties it, so only this line remains and the top
      // index returns to 0.
      main().AddResultLine(L"next");
    });
    EXPECT_EQ(lines(), Lines{L"next"});
    in_ui([&] { EXPECT_EQ(main().SendDlgItemMessage(IDC_LIST_RESULT, LB_GETTOPINDEX), 0); });
  });
}

TEST_F(OmnicheckTest, ListHoldsFiveHundredAndOneLines) {
  run([&] {
    in_ui([&] {
      // 498 added lines give 500; the next line then makes 501 without emptying the list.
      for (int i = 2; i < 500; ++i) main().AddResultLine(L"x");
    });
    ASSERT_EQ(lines().size(), 500u);
    in_ui([&] { main().AddResultLine(L"last"); });
    Lines got = lines();
    ASSERT_EQ(got.size(), 501u);
    EXPECT_EQ(got.front(), L"테스트 시작");
    EXPECT_EQ(got.back(), L"last");
  });
}

}  // namespace
