// Sleep, tick count, wall-clock time and its conversions.
#include <sched.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

#include "kernel/clock.h"
#include "kernel/hooks.h"
#include "winbase.h"

namespace {

constexpr int64_t kTicksPerMs = 10000;  // FILETIME counts 100 ns
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kDays1601To1970 = 134774;
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;

// Applies the Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12; February takes 29 days in a leap year.
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar. The year is
// counted from March, so that the leap day is the last day of its year.
int64_t days_from_civil(int64_t year, int month, int day) {
  // January and February count as months 11 and 12 of the previous year. An era is 400 years, or
  // 146097 days, and 719468 moves the count from 0000-03-01 to 1970-01-01. Traced for 1970-01-01:
  // year 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 4*146097 + 135080 -
  // 719468 = 0.
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t year_of_era = year - era * 400;
  int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// Reverses days_from_civil: day 0 gives back year 1970, month 1, day 1, by way of day_of_era
// 135080, year_of_era 369, day_of_year 306 and shifted_month 10.
void civil_from_days(int64_t days, int64_t& year, int& month, int& day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t day_of_era = days - era * 146097;
  int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t shifted_month = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  year = year_of_era + era * 400 + (month <= 2);
}

bool valid(const SYSTEMTIME& t) {
  // The month is checked before days_in_month looks it up, so its table is never indexed out of
  // range.
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= days_in_month(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
         t.wMilliseconds < 1000;
}

// tm counts years from 1900 and months from 0; the sub-second part is cut down to whole
// milliseconds.
void from_tm(const std::tm& tm, long nanoseconds, LPSYSTEMTIME out) {
  out->wYear = static_cast<WORD>(tm.tm_year + 1900);
  out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  out->wDay = static_cast<WORD>(tm.tm_mday);
  out->wHour = static_cast<WORD>(tm.tm_hour);
  out->wMinute = static_cast<WORD>(tm.tm_min);
  out->wSecond = static_cast<WORD>(tm.tm_sec);
  out->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

}  // namespace

void Sleep(DWORD dwMilliseconds) {
  if (kernel::CallHooks* hooks = kernel::call_hooks()) hooks->sleep_called(dwMilliseconds);
  // Hooks see every call first. Zero only yields the processor.
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  // For INFINITE, the loop below keeps the thread asleep for good, a day at a time.
  std::this_thread::sleep_until(kernel::clock::deadline(dwMilliseconds));
  while (dwMilliseconds == INFINITE) std::this_thread::sleep_for(std::chrono::hours(24));
}

// Only the low 32 bits are kept, so the count wraps around.
DWORD GetTickCount() { return static_cast<DWORD>(kernel::clock::now_ms()); }

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  // Uses UTC here; GetLocalTime below differs only in using the local zone.
  gmtime_r(&now.tv_sec, &tm);
  from_tm(tm, now.tv_nsec, lpSystemTime);
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  localtime_r(&now.tv_sec, &tm);
  from_tm(tm, now.tv_nsec, lpSystemTime);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (!lpSystemTime || !lpFileTime || !valid(*lpSystemTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SYSTEMTIME& t = *lpSystemTime;
  int64_t days = days_from_civil(t.wYear, t.wMonth, t.wDay) + kDays1601To1970;
  // For example, 1601-01-02 00:00:01.000 is day 1 of the count, which gives 86401000 ms and
  // 864010000000 ticks.
  int64_t ms = days * kMsPerDay + ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
  uint64_t ticks = static_cast<uint64_t>(ms) * kTicksPerMs;
  lpFileTime->dwLowDateTime = static_cast<DWORD>(ticks);
  lpFileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (!lpFileTime || !lpSystemTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t ticks = (static_cast<uint64_t>(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
  // Larger values have the top bit set, and this conversion refuses them.
  if (ticks > kMaxFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Ticks below a millisecond are dropped before the day and the time within it are split off.
  int64_t ms = static_cast<int64_t>(ticks / kTicksPerMs);
  int64_t days = ms / kMsPerDay;
  int64_t in_day = ms % kMsPerDay;
  int64_t year = 0;
  int month = 0, day = 0;
  // The day count starts at 1601 and the civil one at 1970, hence the shift.
  civil_from_days(days - kDays1601To1970, year, month, day);
  lpSystemTime->wYear = static_cast<WORD>(year);
  lpSystemTime->wMonth = static_cast<WORD>(month);
  lpSystemTime->wDay = static_cast<WORD>(day);
  lpSystemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  lpSystemTime->wHour = static_cast<WORD>(in_day / 3600000);
  lpSystemTime->wMinute = static_cast<WORD>(in_day / 60000 % 60);
  lpSystemTime->wSecond = static_cast<WORD>(in_day / 1000 % 60);
  lpSystemTime->wMilliseconds = static_cast<WORD>(in_day % 1000);
  return TRUE;
}
