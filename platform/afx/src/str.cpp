// CString and CStringA.
#include <algorithm>
#include <cstdarg>
#include <cwctype>

#include "afxstr.h"
#include "kernel/debug.h"
#include "kernel/text.h"

// CString keeps a std::wstring and CStringA a std::string, converting between them through UTF-8.
// Find returns -1 for a null needle, a bad start or no match; Left, Right, Mid and Insert clamp
// positions, and Delete ignores an out-of-range index. GetBuffer grows the string to at least the
// asked length; ReleaseBuffer then cuts it at the first null, or at the given length when that is
// not longer. Text Replace resumes after each inserted replacement, so replaced text is never
// rescanned. A null format empties the string in Format but is ignored by AppendFormat.
CString::CString(LPCSTR utf8) : s_(utf8 ? kernel::from_utf8(utf8) : L"") {}

int CString::Compare(LPCWSTR other) const { return s_.compare(other ? other : L""); }

int CString::CompareNoCase(LPCWSTR other) const {
  std::wstring a = s_, b = other ? other : L"";
  for (auto& c : a) c = static_cast<wchar_t>(std::towlower(c));
  for (auto& c : b) c = static_cast<wchar_t>(std::towlower(c));
  return a.compare(b);
}

int CString::Find(wchar_t ch, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  auto at = s_.find(ch, static_cast<size_t>(start));
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCWSTR sub, int start) const {
  if (!sub || start < 0 || start > GetLength()) return -1;
  auto at = s_.find(sub, static_cast<size_t>(start));
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(wchar_t ch) const {
  auto at = s_.rfind(ch);
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int count) const { return CString(s_.substr(0, static_cast<size_t>(std::clamp(count, 0, GetLength())))); }

CString CString::Right(int count) const {
  int n = std::clamp(count, 0, GetLength());
  return CString(s_.substr(static_cast<size_t>(GetLength() - n)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  first = std::clamp(first, 0, GetLength());
  count = std::clamp(count, 0, GetLength() - first);
  return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString& CString::MakeUpper() {
  for (auto& c : s_) c = static_cast<wchar_t>(std::towupper(c));
  return *this;
}

CString& CString::MakeLower() {
  for (auto& c : s_) c = static_cast<wchar_t>(std::towlower(c));
  return *this;
}

CString& CString::TrimLeft() {
  auto it = std::find_if(s_.begin(), s_.end(), [](wchar_t c) { return !std::iswspace(c); });
  s_.erase(s_.begin(), it);
  return *this;
}

CString& CString::TrimRight() {
  while (!s_.empty() && std::iswspace(s_.back())) s_.pop_back();
  return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }

int CString::Replace(wchar_t old_ch, wchar_t new_ch) {
  int n = 0;
  for (auto& c : s_)
    if (c == old_ch) c = new_ch, ++n;
  return n;
}

int CString::Replace(LPCWSTR old_text, LPCWSTR new_text) {
  if (!old_text || !*old_text) return 0;
  std::wstring from = old_text, to = new_text ? new_text : L"";
  int n = 0;
  for (size_t at = s_.find(from); at != std::wstring::npos; at = s_.find(from, at + to.size())) {
    s_.replace(at, from.size(), to);
    ++n;
  }
  return n;
}

int CString::Remove(wchar_t ch) {
  auto n = std::erase(s_, ch);
  return static_cast<int>(n);
}

int CString::Insert(int index, LPCWSTR text) {
  if (text) s_.insert(static_cast<size_t>(std::clamp(index, 0, GetLength())), text);
  return GetLength();
}

int CString::Delete(int index, int count) {
  if (index >= 0 && index < GetLength() && count > 0) s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
  return GetLength();
}

LPWSTR CString::GetBuffer(int min_length) {
  if (min_length > GetLength()) s_.resize(static_cast<size_t>(min_length));
  return s_.data();
}

LPWSTR CString::GetBufferSetLength(int length) {
  s_.resize(static_cast<size_t>(std::max(length, 0)));
  return s_.data();
}

void CString::ReleaseBuffer(int new_length) {
  if (new_length < 0) {
    auto end = s_.find(L'\0');
    if (end != std::wstring::npos) s_.resize(end);
  } else {
    s_.resize(static_cast<size_t>(std::min(new_length, GetLength())));
  }
}

void CString::FormatV(LPCWSTR format, va_list args) { s_ = format ? kernel::vformat(format, args) : L""; }
void CString::AppendFormatV(LPCWSTR format, va_list args) {
  if (format) s_ += kernel::vformat(format, args);
}

void CString::Format(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::AppendFormat(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
}

CStringA::CStringA(const CString& wide) : s_(kernel::to_utf8(wide.str())) {}

int CStringA::Find(char ch, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  auto at = s_.find(ch, static_cast<size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CStringA::Find(LPCSTR sub, int start) const {
  if (!sub || start < 0 || start > GetLength()) return -1;
  auto at = s_.find(sub, static_cast<size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

LPSTR CStringA::GetBuffer(int min_length) {
  if (min_length > GetLength()) s_.resize(static_cast<size_t>(min_length));
  return s_.data();
}

void CStringA::ReleaseBuffer(int new_length) {
  if (new_length < 0) {
    auto end = s_.find('\0');
    if (end != std::string::npos) s_.resize(end);
  } else {
    s_.resize(static_cast<size_t>(std::min(new_length, GetLength())));
  }
}

void CStringA::Format(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  s_ = format ? kernel::vformat_narrow(format, args) : "";
  va_end(args);
}

void CStringA::AppendFormat(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  if (format) s_ += kernel::vformat_narrow(format, args);
  va_end(args);
}
