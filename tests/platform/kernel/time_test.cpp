// The scaled terminal clock, Sleep, and the time conversions.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "kernel/clock.h"
#include "scale_setting.h"
#include "winbase.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

using testing_support::ScaleSetting;

// Only a finite, positive value parsed in full is taken as the scale. Unset, zero, negative,
// empty, trailing text, inf, nan and a value that underflows to zero all give 1.0.
TEST(ClockTest, ScaleFromTheEnvironment) {
  struct Case {
    const char* value;
    double scale;
  } cases[] = {{nullptr, 1.0}, {"0.01", 0.01}, {"2.5", 2.5}, {"1", 1.0},     {"0", 1.0},
               {"-1", 1.0},    {"abc", 1.0},   {"", 1.0},    {"0.5x", 1.0}, {"inf", 1.0},
               {"nan", 1.0},   {"1e-400", 1.0}};
  for (const Case& c : cases) {
    ScaleSetting setting(c.value);
    // The case's value, or "(unset)" for a null one, names a failing case in the output.
    EXPECT_DOUBLE_EQ(kernel::clock::scale(), c.scale) << (c.value ? c.value : "(unset)");
  }
}

// With scale 0.01, Sleep(1000) lasts about 10 real ms, yet GetTickCount still moves by at least
// 1000. Ticks count platform milliseconds.
TEST(ClockTest, FastClockShortensSleepsAndWaitsButNotTicks) {
  ScaleSetting setting("0.01");
  DWORD ticks_before = GetTickCount();
  auto start = steady_clock::now();
  Sleep(1000);
  auto slept = steady_clock::now() - start;
  DWORD ticks = GetTickCount() - ticks_before;
  // The lower bound is 1000 × 0.01 = 10 ms. The upper bound, well short of 1000 ms, shows the
  // sleep was scaled.
  EXPECT_GE(slept, milliseconds(10));
  EXPECT_LT(slept, milliseconds(900));
  EXPECT_GE(ticks, 1000u);

  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  start = steady_clock::now();
  // A wait's timeout is scaled the same way as Sleep.
  EXPECT_EQ(WaitForSingleObject(e, 1000), WAIT_TIMEOUT);
  auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(10));
  EXPECT_LT(waited, milliseconds(900));
  CloseHandle(e);
}

TEST(ClockTest, DeadlinesAndWhatIsLeftOfThem) {
  ScaleSetting setting("0.01");
  using kernel::clock::deadline;
  using kernel::clock::remaining_ms;
  // INFINITE maps to the largest time point, and that time point maps back to INFINITE.
  EXPECT_EQ(deadline(INFINITE), steady_clock::time_point::max());
  EXPECT_EQ(remaining_ms(steady_clock::time_point::max()), INFINITE);
  // At 0.01, 60000 platform ms is 600 real ms. Read back at once, what is left is just under
  // 60000. A result in real ms would be at most 600, which is why the test requires more than
  // 30000.
  DWORD left = remaining_ms(deadline(60000));
  EXPECT_LE(left, 60000u);
  EXPECT_GT(left, 30000u);  // counted in platform ms, not real ones
  // A deadline already past leaves 0, not a wrapped-around large value.
  EXPECT_EQ(remaining_ms(steady_clock::now() - milliseconds(1)), 0u);
}

// Setting the scale to 100 must not make the tick count jump, and ticks keep counting from where
// they were when the scale changes back.
TEST(ClockTest, TicksGoOnAcrossAScaleChange) {
  DWORD before = GetTickCount();
  {
    ScaleSetting setting("100");
    EXPECT_GE(GetTickCount() - before, 0u);
    EXPECT_LT(GetTickCount() - before, 1000u);  // no jump by the new scale
  }
  EXPECT_LT(GetTickCount() - before, 100000u);
}

TEST(ClockTest, UnscaledSleepLastsItsTime) {
  ScaleSetting setting(nullptr);
  auto start = steady_clock::now();
  Sleep(20);
  EXPECT_GE(steady_clock::now() - start, milliseconds(20));
}

// ticks is the FILETIME of time as a single 64-bit number. The first entry shows that 1601-01-01
// is 0.
struct Known {
  SYSTEMTIME time;  // wDayOfWeek as it is on that day
  uint64_t ticks;
};

const Known kKnown[] = {
    // year, month, day of week, day, hour, minute, second, ms
    {{1601, 1, 1, 1, 0, 0, 0, 0}, 0x0},
    {{1970, 1, 4, 1, 0, 0, 0, 0}, 0x19db1ded53e8000},
    {{1900, 3, 4, 1, 0, 0, 0, 1}, 0x14f6598c43fa710},
    {{2000, 2, 2, 29, 12, 34, 56, 789}, 0x1bf82b162c9fc50},
    {{2024, 12, 2, 31, 23, 59, 59, 999}, 0x1db5be019ba18f0},
    {{9999, 12, 5, 31, 23, 59, 59, 999}, 0x24c85a5ed1c018f0},
};

// Joins the high and low halves of a FILETIME into one count.
uint64_t ticks_of(const FILETIME& f) { return (uint64_t{f.dwHighDateTime} << 32) | f.dwLowDateTime; }

TEST(TimeConversionTest, KnownDatesBothWays) {
  for (const Known& k : kKnown) {
    SYSTEMTIME in = k.time;
    // The day of week is overwritten with a wrong value to show that it is ignored on the way in.
    // The memcmp on the way back needs the real day restored.
    in.wDayOfWeek = 6;  // ignored on the way in
    FILETIME f{};
    ASSERT_TRUE(SystemTimeToFileTime(&in, &f)) << k.time.wYear;
    EXPECT_EQ(ticks_of(f), k.ticks) << k.time.wYear;
    SYSTEMTIME out{};
    ASSERT_TRUE(FileTimeToSystemTime(&f, &out));
    // memcmp compares every field, day of week included, against the table's entry.
    EXPECT_EQ(std::memcmp(&out, &k.time, sizeof out), 0) << k.time.wYear << "-" << out.wMonth << "-" << out.wDay
                                                         << " dow " << out.wDayOfWeek;
  }
}

TEST(TimeConversionTest, InvalidFieldsAreRefused) {
  // 2000-02-29 is valid because 2000 is a leap year, being divisible by 400. Each case spoils one
  // field of it. Setting the year to 1900 fails because 1900 is divisible by 100 but not by 400.
  const SYSTEMTIME good = {2000, 2, 0, 29, 12, 30, 30, 500};
  struct Case {
    const char* what;
    void (*spoil)(SYSTEMTIME&);
  } cases[] = {
      {"month 0", [](SYSTEMTIME& t) { t.wMonth = 0; }},
      {"month 13", [](SYSTEMTIME& t) { t.wMonth = 13; }},
      {"day 0", [](SYSTEMTIME& t) { t.wDay = 0; }},
      {"Feb 30", [](SYSTEMTIME& t) { t.wDay = 30; }},
      {"Feb 29 of 1900", [](SYSTEMTIME& t) { t.wYear = 1900; }},
      {"Apr 31", [](SYSTEMTIME& t) { t.wMonth = 4, t.wDay = 31; }},
      {"hour 24", [](SYSTEMTIME& t) { t.wHour = 24; }},
      {"minute 60", [](SYSTEMTIME& t) { t.wMinute = 60; }},
      {"second 60", [](SYSTEMTIME& t) { t.wSecond = 60; }},
      {"ms 1000", [](SYSTEMTIME& t) { t.wMilliseconds = 1000; }},
      {"year 1600", [](SYSTEMTIME& t) { t.wYear = 1600; }},
      {"year 30828", [](SYSTEMTIME& t) { t.wYear = 30828; }},
  };
  FILETIME f{};
  SYSTEMTIME t = good;
  // The unspoiled time converts, so each refusal below comes from its one spoiled field.
  ASSERT_TRUE(SystemTimeToFileTime(&t, &f));
  for (const Case& c : cases) {
    t = good;
    c.spoil(t);
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&t, &f)) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.what;
  }
  // A high half with its top bit set is refused. The largest value with that bit clear converts
  // and lands in year 30828, the same year that is refused on the way in.
  FILETIME too_big{0, 0x80000000u};
  EXPECT_FALSE(FileTimeToSystemTime(&too_big, &t));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  FILETIME largest{0xFFFFFFFFu, 0x7FFFFFFFu};
  ASSERT_TRUE(FileTimeToSystemTime(&largest, &t));
  EXPECT_EQ(t.wYear, 30828);
}

TEST(WallClockTest, SystemTimeIsUtcAndLocalTimeFollowsTheZone) {
  const char* old_tz = std::getenv("TZ");
  std::string saved = old_tz ? old_tz : "";
  // The POSIX zone KST-9 is nine hours ahead of UTC. tzset makes the C library read it before the
  // two clocks are read.
  setenv("TZ", "KST-9", 1);
  tzset();
  SYSTEMTIME utc{}, local{};
  time_t host = time(nullptr);
  GetSystemTime(&utc);
  GetLocalTime(&local);
  // TZ is put back before any assertion can end the test and leave the zone changed.
  old_tz ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
  tzset();

  FILETIME fu{}, fl{};
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &fu));
  ASSERT_TRUE(SystemTimeToFileTime(&local, &fl));
  // ticks / 10^7 gives seconds since 1601. Subtracting the offset puts them on the same count as
  // time(), and the two may differ by 5 seconds.
  int64_t utc_seconds = static_cast<int64_t>(ticks_of(fu) / 10000000) - 11644473600;
  EXPECT_LE(std::llabs(utc_seconds - host), 5);
  // The local reading minus the UTC reading gives the zone offset, which should be 9 × 3600
  // seconds.
  int64_t offset = static_cast<int64_t>(ticks_of(fl) / 10000000) - static_cast<int64_t>(ticks_of(fu) / 10000000);
  EXPECT_NEAR(static_cast<double>(offset), 9 * 3600, 5);
  std::tm tm{};
  gmtime_r(&host, &tm);
  // UTC's day of week matches gmtime's, or the next day if midnight passed between time() and
  // GetSystemTime.
  EXPECT_TRUE(utc.wDayOfWeek == tm.tm_wday || utc.wDayOfWeek == (tm.tm_wday + 1) % 7);
}

}  // namespace
