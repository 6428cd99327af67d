// wsprintf: the platform formatter into a caller's buffer of at most 1024 characters.
#include <algorithm>
#include <cstdarg>
#include <string>

#include "kernel/debug.h"
#include "winbase.h"

namespace {
// The platform's limit for one wsprintf result, terminator included.
constexpr size_t kMaxOutput = 1024;
}  // namespace

int wvsprintf(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist) {
  if (!lpOut || !lpFmt) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::wstring text = kernel::vformat(lpFmt, arglist);
  const size_t n = std::min(text.size(), kMaxOutput - 1);
  std::copy_n(text.data(), n, lpOut);
  lpOut[n] = L'\0';
  return static_cast<int>(n);
}

int wsprintf(LPWSTR lpOut, LPCWSTR lpFmt, ...) {
  va_list args;
  va_start(args, lpFmt);
  const int n = wvsprintf(lpOut, lpFmt, args);
  va_end(args);
  return n;
}
