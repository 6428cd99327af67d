/*
 * Turns a message given as text into a kind and, for numbers and known names, a value, and lists
 * the known names for error text. parse_message tries a number when the text starts with a digit,
 * then the table of names, then the standard prefixes. Any other text counts as a registered
 * message's name.
 */
#include "message_names.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "winuser.h"

namespace termctl {

namespace {

struct Name {
  const char* name;
  unsigned long value;
};

// Stringizes the macro's name and takes its value from winuser.h, so each entry's name and number
// come from the same symbol.
#define MESSAGE(m) Name{#m, m}
// The messages a program takes from outside: they carry plain numbers.
constexpr std::array kNames{
    MESSAGE(WM_NULL),        MESSAGE(WM_ENABLE),       MESSAGE(WM_SHOWWINDOW),  MESSAGE(WM_CLOSE),
    MESSAGE(WM_KEYDOWN),     MESSAGE(WM_KEYUP),        MESSAGE(WM_CHAR),        MESSAGE(WM_COMMAND),
    MESSAGE(WM_SYSCOMMAND),  MESSAGE(WM_TIMER),        MESSAGE(WM_MOUSEMOVE),   MESSAGE(WM_LBUTTONDOWN),
    MESSAGE(WM_LBUTTONUP),   MESSAGE(WM_SETFOCUS),     MESSAGE(WM_KILLFOCUS),   MESSAGE(BM_SETCHECK),
    MESSAGE(BM_SETSTATE),    MESSAGE(BM_CLICK),        MESSAGE(LB_RESETCONTENT), MESSAGE(LB_SETTOPINDEX),
    MESSAGE(WM_USER),        MESSAGE(WM_APP),
};
#undef MESSAGE

constexpr std::array kStandardPrefixes{"WM_", "BM_", "LB_", "DM_", "EM_", "CB_", "SB_", "STM_"};

// Upper-cases only `a`, so `b` must already be upper case; "wm_close" equals "WM_CLOSE", but
// "WM_CLOSED" does not, because both strings must end together.
bool upper_equal(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return i == a.size() && !b[i];
}

}  // namespace

ParsedMessage parse_message(const std::string& text) {
  // Only a leading digit selects the number path; "-1" or " 16" go on to the names and end as
  // registered.
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
    char* end = nullptr;
    errno = 0;
    // Base 0 takes decimal (16), hex (0x10) and, with a leading zero, octal (020).
    unsigned long value = std::strtoul(text.c_str(), &end, 0);
    // A trailing character ("16x"), an overflow or a value above 0xFFFF such as 0x10000 gives
    // bad_number.
    if (errno == 0 && *end == 0 && value <= 0xFFFF) return {MessageName::number, value};
    return {MessageName::bad_number, 0};
  }
  for (const Name& n : kNames)
    if (upper_equal(text, n.name)) return {MessageName::standard, n.value};
  for (const char* prefix : kStandardPrefixes)
    if (upper_equal(text.substr(0, std::char_traits<char>::length(prefix)), prefix))
      return {MessageName::unknown_standard, 0};
  return {MessageName::registered, 0};
}

std::string standard_names() {
  std::string out;
  for (const Name& n : kNames) {
    if (!out.empty()) out += ' ';
    out += n.name;
  }
  return out;
}

}  // namespace termctl
