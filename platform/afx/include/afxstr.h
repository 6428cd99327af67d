// Strings of the class library: CString (wide) and CStringA (8-bit).
//
// Format and AppendFormat follow the platform's printf conventions (in a wide
// format %s takes a wide string). Pass a CString to them as str.GetString() or
// (LPCTSTR)str: objects cannot travel through "...".
#pragma once

#include <string>

#include "wintypes.h"

// Wraps a std::wstring. Every constructor, assignment and operator that takes an LPCWSTR treats
// null as the empty string.
class CString {
 public:
  CString() = default;
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString(LPCWSTR text) : s_(text ? text : L"") {}
  // Copies exactly length characters, so text must hold at least that many, and embedded null
  // characters are kept.
  CString(LPCWSTR text, int length) : s_(text ? std::wstring(text, static_cast<size_t>(length)) : L"") {}
  explicit CString(LPCSTR utf8);
  // A repeat count of 0 or less gives an empty string.
  explicit CString(wchar_t ch, int repeat = 1) : s_(static_cast<size_t>(repeat > 0 ? repeat : 0), ch) {}
  // Takes the wstring by value and moves it in, so a temporary that is passed in is not copied.
  explicit CString(std::wstring text) : s_(std::move(text)) {}

  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(LPCWSTR text) { s_ = text ? text : L""; return *this; }
  CString& operator=(wchar_t ch) { s_.assign(1, ch); return *this; }

  // The pointer is the wstring's own buffer, so it stays valid only until the string is changed or
  // destroyed.
  operator LPCWSTR() const { return s_.c_str(); }
  LPCWSTR GetString() const { return s_.c_str(); }
  const std::wstring& str() const { return s_; }
  int GetLength() const { return static_cast<int>(s_.size()); }
  BOOL IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  // The index is checked by std::wstring::at, so an index outside 0 to GetLength()-1 throws
  // std::out_of_range instead of reading past the end.
  wchar_t GetAt(int i) const { return s_.at(static_cast<size_t>(i)); }
  void SetAt(int i, wchar_t ch) { s_.at(static_cast<size_t>(i)) = ch; }
  wchar_t operator[](int i) const { return GetAt(i); }

  CString& operator+=(const CString& other) { s_ += other.s_; return *this; }
  CString& operator+=(LPCWSTR text) { if (text) s_ += text; return *this; }
  CString& operator+=(wchar_t ch) { s_ += ch; return *this; }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, LPCWSTR b) { return CString(a.s_ + (b ? b : L"")); }
  friend CString operator+(LPCWSTR a, const CString& b) { return CString((a ? a : L"") + b.s_); }
  friend CString operator+(const CString& a, wchar_t b) { return CString(a.s_ + b); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, LPCWSTR b) { return a.s_ == (b ? b : L""); }
  // Orders by character code values, not by locale rules.
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

  int Compare(LPCWSTR other) const;
  int CompareNoCase(LPCWSTR other) const;
  int Find(wchar_t ch, int start = 0) const;
  int Find(LPCWSTR sub, int start = 0) const;
  int ReverseFind(wchar_t ch) const;
  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString& MakeUpper();
  CString& MakeLower();
  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();
  int Replace(wchar_t old_ch, wchar_t new_ch);
  int Replace(LPCWSTR old_text, LPCWSTR new_text);
  int Remove(wchar_t ch);
  int Insert(int index, LPCWSTR text);
  int Delete(int index, int count = 1);

  // A writable buffer of at least min_length characters; ReleaseBuffer ends it.
  LPWSTR GetBuffer(int min_length = 0);
  LPWSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int new_length = -1);

  void Format(LPCWSTR format, ...);
  void AppendFormat(LPCWSTR format, ...);
  void FormatV(LPCWSTR format, va_list args);
  void AppendFormatV(LPCWSTR format, va_list args);

 private:
  std::wstring s_;
};

// The 8-bit counterpart, with the same rule that null means empty. Its constructor from CString is
// explicit, so wide text never converts to it silently.
class CStringA {
 public:
  CStringA() = default;
  CStringA(LPCSTR text) : s_(text ? text : "") {}
  CStringA(LPCSTR text, int length) : s_(text ? std::string(text, static_cast<size_t>(length)) : "") {}
  explicit CStringA(const CString& wide);  // to UTF-8
  explicit CStringA(std::string text) : s_(std::move(text)) {}

  CStringA& operator=(LPCSTR text) { s_ = text ? text : ""; return *this; }
  operator LPCSTR() const { return s_.c_str(); }
  LPCSTR GetString() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  int GetLength() const { return static_cast<int>(s_.size()); }
  BOOL IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  // Also throws std::out_of_range for an index outside the string.
  char GetAt(int i) const { return s_.at(static_cast<size_t>(i)); }
  char operator[](int i) const { return GetAt(i); }
  CStringA& operator+=(LPCSTR text) { if (text) s_ += text; return *this; }
  CStringA& operator+=(char ch) { s_ += ch; return *this; }
  friend bool operator==(const CStringA& a, LPCSTR b) { return a.s_ == (b ? b : ""); }
  int Find(char ch, int start = 0) const;
  int Find(LPCSTR sub, int start = 0) const;
  LPSTR GetBuffer(int min_length = 0);
  void ReleaseBuffer(int new_length = -1);
  void Format(LPCSTR format, ...);
  void AppendFormat(LPCSTR format, ...);

 private:
  std::string s_;
};
