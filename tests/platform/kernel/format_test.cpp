// The platform's printf conventions, wide and narrow, and wsprintf's bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/debug.h"
#include "winbase.h"

namespace {

using kernel::format;
using kernel::format_narrow;

// got holds the formatted result, computed when the table is built, and want the expected text;
// the rows are then compared one by one.
struct WideRow {
  std::wstring got;
  std::wstring want;
};

struct NarrowRow {
  std::string got;
  std::string want;
};

TEST(Format, WideFormatTable) {
  const wchar_t* null_wide = nullptr;
  const char* null_narrow = nullptr;
  const LONG minus_one = -1;
  // all_bits printed with %u and %lu gives 4294967295, and with %lx gives ffffffff.
  const DWORD all_bits = 0xFFFFFFFFu;
  const int64_t big = -1234567890123LL;
  // Worked rows: %hd of 65535 keeps 16 bits, giving -1; %hhu of 257 keeps 8 bits, giving 1; %*d
  // with -4 left-justifies to width 4; %.0d of 0 prints nothing; %p gives 16 uppercase hex digits;
  // an unknown %y prints y, and a lone trailing % prints nothing.
  const WideRow rows[] = {
      {format(L"%s|%S", L"혈당 테스트", "narrow"), L"혈당 테스트|narrow"},
      {format(L"%S", "하드 디스크"), L"하드 디스크"},
      {format(L"%c%C%c", L'가', 'x', 0x41), L"가xA"},
      {format(L"%hs %ls %ws", "h", L"l", L"w"), L"h l w"},
      {format(L"[%6s][%-6s][%.2s]", L"ab", L"ab", L"abcdef"), L"[    ab][ab    ][ab]"},
      {format(L"%d %i %u", -5, 17, all_bits), L"-5 17 4294967295"},
      {format(L"[%5d][%-5d][%05d][%+d][% d]", 42, 42, -42, 7, 7), L"[   42][42   ][-0042][+7][ 7]"},
      {format(L"%x %X %02X %02X %08x", 255, 255, 5, 0xAB, 0x1234), L"ff FF 05 AB 00001234"},
      {format(L"%#x %#X %#o %o %#x", 255, 255, 8, 8, 0), L"0xff 0XFF 010 10 0"},
      {format(L"%.3d %.0d| %8.3d", 7, 0, -7), L"007 |     -007"},
      {format(L"%*d|%-*d|%.*s", 4, 7, 3, 1, 2, L"xyz"), L"   7|1  |xy"},
      {format(L"%*d", -4, 7), L"7   "},
      {format(L"%ld %lu %lx", minus_one, all_bits, all_bits), L"-1 4294967295 ffffffff"},
      {format(L"%lld %I64d %I64X", big, big, static_cast<uint64_t>(0xABCDEF0123ULL)),
       L"-1234567890123 -1234567890123 ABCDEF0123"},
      {format(L"%hd %hu %hhu %hhd", 65535, 65537, 257, 255), L"-1 1 1 -1"},
      {format(L"%p", reinterpret_cast<void*>(0x1234)), L"0000000000001234"},
      {format(L"100%% %s", L"done"), L"100% done"},
      {format(L"%s %S", null_wide, null_narrow), L"(null) (null)"},
      {format(L"[%.4S][%.1s]", "한글", L"한글"), L"[한][한]"},  // "한" is three bytes
      {format(L"%.2f %e", 1.5, 1000.0), L"1.50 1.000000e+03"},
      {format(L"%y|trailing %"), L"y|trailing "},
      {format(L"Chunk: \"%c%c%c%c\" size=0x%08x\r\n", 'f', 'm', 't', ' ', 18),
       L"Chunk: \"fmt \" size=0x00000012\r\n"},
      {format(L"Recording %5d ms to \"%s\": %c%02d %5dHz (%8d bytes)\r\n", 3000, L"\\MICTest.wav", L'M',
              16, 11025, 66150),
       L"Recording  3000 ms to \"\\MICTest.wav\": M16 11025Hz (   66150 bytes)\r\n"},
      {format(L"%s\t%d\t%s", L"GlucoMonitor.cpp", 120, L"GlucoMonitorThread"),
       L"GlucoMonitor.cpp\t120\tGlucoMonitorThread"},
  };
  // SCOPED_TRACE(i) names the failing row by its index in the table.
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].got, rows[i].want);
  }
}

// In the narrow form %s is narrow and %S is wide, the reverse of the wide form; widths count
// bytes, so the three-byte 가 under %-4S gets one space of padding.
TEST(Format, NarrowFormatTable) {
  const NarrowRow rows[] = {
      {format_narrow("%s|%S", "narrow", L"혈압 테스트"), "narrow|혈압 테스트"},
      {format_narrow("%c%C", 'x', L'한'), "x한"},
      {format_narrow("%ls %hs", L"wide", "narrow"), "wide narrow"},
      {format_narrow("%02X, %d %u %x", 0x0B, -3, 3u, 0xBEEF), "0B, -3 3 beef"},
      {format_narrow("[%8s][%-4S]", "ab", L"가"), "[      ab][가 ]"},
      // A precision never cuts a character in half: "한" is three bytes.
      {format_narrow("[%.4S][%.2S]", L"한글", L"한글"), "[한][]"},
      {format_narrow("%p %%", reinterpret_cast<void*>(0xABCDEF)), "0000000000ABCDEF %"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].got, rows[i].want);
  }
}

TEST(Format, WsprintfTerminatesAndStopsAtItsLimit) {
  // wsprintf returns the number of characters written, without the terminator: "n=5" gives 3.
  wchar_t out[8];
  EXPECT_EQ(wsprintf(out, L"%s=%d", L"n", 5), 3);
  EXPECT_STREQ(out, L"n=5");

  // The result is cut to 1023 characters plus the terminator; nothing after it is touched.
  const std::wstring long_text(2000, L'z');
  // The buffer is pre-filled with '#' so that any write past the terminator would show at index
  // 1024.
  std::vector<wchar_t> buffer(2048, L'#');
  EXPECT_EQ(wsprintf(buffer.data(), L"%s", long_text.c_str()), 1023);
  EXPECT_EQ(buffer[1022], L'z');
  EXPECT_EQ(buffer[1023], L'\0');
  EXPECT_EQ(buffer[1024], L'#');
}

}  // namespace
