// The platform's printf: one engine over va_list for wide and narrow formats.
// A plain %s or %c takes text of the format's own width; %S and %C the other
// width; h forces narrow and l or w forces wide. %ld is 32 bits, as LONG is.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/debug.h"
#include "kernel/text.h"

namespace kernel {
namespace {

// A format asks for no more than this many characters of padding or digits.
constexpr int kMaxField = 1 << 16;

// Length modifier of one conversion. It picks how many bytes an integer argument takes from the
// list and, through wide_argument, the width of a text argument.
enum class Length { kNone, kChar, kShort, kLong, kLong64, kLongDouble, kNarrow, kWide };

// Parsed flags, width, precision and length of one conversion. A fresh one is made for each
// conversion, so nothing carries over to the next.
struct Directive {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool zero = false;
  bool alt = false;
  int width = 0;
  int precision = -1;  // -1: none given
  Length length = Length::kNone;
};

// Walks the format once, copying plain characters to out_. At each '%' the parts are read in the
// order flags, width, precision, length, letter. Arguments are taken from the list in that same
// order, so a '*' width is consumed before the value it pads.
template <class Out>
class Formatter {
 public:
  using String = std::basic_string<Out>;
  // Sets the default width of %s and %c and the direction in which text is converted.
  static constexpr bool kWideFormat = std::is_same_v<Out, wchar_t>;

  // args is a pointer so that every member's va_arg advances the one list.
  Formatter(const Out* format, va_list* args) : p_(format), args_(args) {}

  String run() {
    // A null format gives an empty string and reads no argument.
    if (!p_) return out_;
    while (*p_) {
      if (*p_ != '%') {
        out_ += *p_++;
        continue;
      }
      ++p_;
      // A lone '%' at the very end is dropped.
      if (!*p_) break;
      conversion();
    }
    return out_;
  }

 private:
  static bool is_digit(Out c) { return c >= '0' && c <= '9'; }

  // Accumulation stops at kMaxField but the digits are still consumed, so the int cannot overflow:
  // "99999999" yields 65536.
  int number() {
    int value = 0;
    while (is_digit(*p_)) {
      if (value < kMaxField) value = value * 10 + static_cast<int>(*p_ - '0');
      ++p_;
    }
    return value < kMaxField ? value : kMaxField;
  }

  static int clamp_field(int value) { return value < kMaxField ? value : kMaxField; }

  // Flags may come in any order and may repeat. A '0' read here is the flag, so in "%05d" it sets
  // zero and 5 becomes the width.
  void flags(Directive& directive) {
    for (;; ++p_) {
      switch (*p_) {
        case '-': directive.left = true; break;
        case '+': directive.plus = true; break;
        case ' ': directive.space = true; break;
        case '0': directive.zero = true; break;
        case '#': directive.alt = true; break;
        default: return;
      }
    }
  }

  void width_and_precision(Directive& directive) {
    if (*p_ == '*') {
      ++p_;
      int w = va_arg(*args_, int);
      // A negative '*' width means left-justified with its magnitude, so -8 gives left and width
      // 8. INT32_MIN has no positive int, so it becomes kMaxField.
      if (w < 0) {
        directive.left = true;
        w = w == INT32_MIN ? kMaxField : -w;
      }
      directive.width = clamp_field(w);
    } else {
      directive.width = number();
    }
    if (*p_ != '.') return;
    ++p_;
    if (*p_ == '*') {
      ++p_;
      const int prec = va_arg(*args_, int);
      // A negative '*' precision counts as none. A '.' with no digits, as in "%.d", gives
      // precision 0.
      directive.precision = prec < 0 ? -1 : clamp_field(prec);
    } else {
      directive.precision = number();
    }
  }

  void length(Directive& directive) {
    switch (*p_) {
      case 'h':
        ++p_;
        if (*p_ == 'h') {
          ++p_;
          directive.length = Length::kChar;
        } else {
          directive.length = Length::kShort;
        }
        return;
      case 'l':
        ++p_;
        if (*p_ == 'l') {
          ++p_;
          directive.length = Length::kLong64;
        } else {
          directive.length = Length::kLong;
        }
        return;
      case 'w': ++p_; directive.length = Length::kWide; return;
      case 'L': ++p_; directive.length = Length::kLongDouble; return;
      case 'z':
      case 'j':
      case 't': ++p_; directive.length = Length::kLong64; return;
      case 'I':
        if (p_[1] == '6' && p_[2] == '4') {
          p_ += 3;
          directive.length = Length::kLong64;
        } else if (p_[1] == '3' && p_[2] == '2') {
          p_ += 3;
          directive.length = Length::kNone;
        } else {
          ++p_;  // pointer-sized
          directive.length = Length::kLong64;
        }
        return;
      default: return;
    }
  }

  void conversion() {
    Directive directive;
    flags(directive);
    width_and_precision(directive);
    length(directive);
    const Out c = *p_;
    // When the format ends after the modifiers, p_ stays on the terminator so run stops, and the
    // partial directive prints nothing.
    if (!c) return;
    ++p_;
    switch (c) {
      case 'd':
      case 'i': signed_integer(directive); return;
      case 'u': unsigned_integer(directive, 10, false); return;
      case 'x': unsigned_integer(directive, 16, false); return;
      case 'X': unsigned_integer(directive, 16, true); return;
      case 'o': unsigned_integer(directive, 8, false); return;
      case 'p': pointer(directive); return;
      case 's': text(directive, wide_argument(directive, false)); return;
      case 'S': text(directive, wide_argument(directive, true)); return;
      case 'c': character(directive, wide_argument(directive, false)); return;
      case 'C': character(directive, wide_argument(directive, true)); return;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': floating(directive, static_cast<char>(c)); return;
      // The pointer is consumed so that later arguments keep their places.
      case 'n': (void)va_arg(*args_, void*); return;  // never written through
      // "%%" prints '%'. An unknown letter prints itself, so "%q" gives "q", consuming no argument
      // and dropping any width.
      default: out_ += c; return;                     // '%' and unknown letters
    }
  }

  // Whether a string or character argument is wide: the format's own width for
  // the lower-case letter, the other width for the upper-case one, unless a
  // length modifier says which.
  bool wide_argument(const Directive& directive, bool upper) const {
    // In a wide format, %s and %ls are wide while %S and %hs are narrow. In a narrow format, %s
    // and %hs are narrow while %S and %ls are wide.
    if (directive.length == Length::kShort) return false;
    if (directive.length == Length::kLong || directive.length == Length::kWide) return true;
    return upper ? !kWideFormat : kWideFormat;
  }

  void pad(int count, Out fill) {
    if (count > 0) out_.append(static_cast<size_t>(count), fill);
  }

  // Field of width directive.width around body; zero padding goes after the prefix.
  void field(const Directive& directive, const String& prefix, const String& body, bool zero_fill) {
    // Example: width 6 with prefix "-" and body "42" uses 3 units and leaves 3 to fill. The result
    // is "   -42" right-justified, "-00042" with zero fill and "-42   " left-justified. A body
    // longer than the width is never cut.
    const int used = static_cast<int>(prefix.size() + body.size());
    const int fill = directive.width > used ? directive.width - used : 0;
    if (directive.left) {
      out_ += prefix;
      out_ += body;
      pad(fill, ' ');
    } else if (zero_fill) {
      out_ += prefix;
      pad(fill, '0');
      out_ += body;
    } else {
      pad(fill, ' ');
      out_ += prefix;
      out_ += body;
    }
  }

  // Digits are built least significant first and reversed at the end: 255 in base 16 gives "ff",
  // or "00ff" with precision 4. Precision 0 with value 0 gives an empty string.
  static String digits(uint64_t value, unsigned base, bool upper, int precision) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    String reversed;
    while (value) {
      reversed += static_cast<Out>(set[value % base]);
      value /= base;
    }
    const int min_digits = precision < 0 ? 1 : precision;
    while (static_cast<int>(reversed.size()) < min_digits) reversed += '0';
    return String(reversed.rbegin(), reversed.rend());
  }

  void signed_integer(const Directive& directive) {
    int64_t value;
    switch (directive.length) {
      case Length::kChar: value = static_cast<signed char>(va_arg(*args_, int)); break;
      case Length::kShort: value = static_cast<short>(va_arg(*args_, int)); break;
      case Length::kLong64: value = va_arg(*args_, long long); break;
      default: value = va_arg(*args_, int); break;
    }
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the most negative value: INT64_MIN gives a
    // magnitude of 2^63. A kChar argument of 200 reads as -56 through signed char.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    String prefix;
    if (negative)
      prefix = String(1, '-');
    else if (directive.plus)
      prefix = String(1, '+');
    else if (directive.space)
      prefix = String(1, ' ');
    // Zero fill applies only when right-justified and without a precision. "%05d" of -42 gives
    // "-0042", but "%05.3d" gives " -042".
    field(directive, prefix, digits(magnitude, 10, false, directive.precision),
          directive.zero && !directive.left && directive.precision < 0);
  }

  void unsigned_integer(const Directive& directive, unsigned base, bool upper) {
    uint64_t value;
    switch (directive.length) {
      case Length::kChar: value = static_cast<unsigned char>(va_arg(*args_, unsigned)); break;
      case Length::kShort: value = static_cast<unsigned short>(va_arg(*args_, unsigned)); break;
      case Length::kLong64: value = va_arg(*args_, unsigned long long); break;
      default: value = va_arg(*args_, unsigned); break;
    }
    String body = digits(value, base, upper, directive.precision);
    String prefix;
    // The 0x prefix is added only for a nonzero value: "%#x" prints 255 as "0xff" but 0 as "0".
    if (directive.alt && base == 16 && value != 0) prefix = upper ? String{'0', 'X'} : String{'0', 'x'};
    // The alternate octal form only ensures one leading zero. 8 gives "010", and precision 0 with
    // value 0, which has an empty body, gives "0".
    if (directive.alt && base == 8 && (body.empty() || body[0] != '0')) body.insert(body.begin(), '0');
    field(directive, prefix, body, directive.zero && !directive.left && directive.precision < 0);
  }

  void pointer(const Directive& directive) {
    const auto value = reinterpret_cast<uintptr_t>(va_arg(*args_, void*));
    // Always uppercase hexadecimal, two digits per byte of a pointer, so on a 64-bit host 0x1000
    // prints as "0000000000001000". Only width and '-' apply.
    field(directive, String(), digits(value, 16, true, static_cast<int>(2 * sizeof(void*))), false);
  }

  // The C library formats floating point; only text conversions differ there.
  void floating(const Directive& directive, char conversion) {
    // Rebuilds a C format with width and precision passed through '*', so "%08.2f" becomes
    // "%0*.*f" with 8 and 2. Precision defaults to 6.
    std::string f = "%";
    if (directive.left) f += '-';
    if (directive.plus) f += '+';
    if (directive.space) f += ' ';
    if (directive.zero) f += '0';
    if (directive.alt) f += '#';
    f += "*.*";
    const bool long_double = directive.length == Length::kLongDouble;
    if (long_double) f += 'L';
    f += conversion;
    const int precision = directive.precision < 0 ? 6 : directive.precision;
    std::vector<char> buffer(static_cast<size_t>(directive.width) + static_cast<size_t>(precision) + 512);
    int n;
    if (long_double) {
      const long double v = va_arg(*args_, long double);
      n = std::snprintf(buffer.data(), buffer.size(), f.c_str(), directive.width, precision, v);
    } else {
      const double v = va_arg(*args_, double);
      n = std::snprintf(buffer.data(), buffer.size(), f.c_str(), directive.width, precision, v);
    }
    if (n < 0) return;
    // When snprintf reports more than fits, only the buffer.size() - 1 bytes it wrote are kept.
    // Each byte becomes one output unit.
    const size_t length = static_cast<size_t>(n) < buffer.size() ? static_cast<size_t>(n) : buffer.size() - 1;
    for (size_t i = 0; i < length; ++i) out_ += static_cast<Out>(buffer[i]);
  }

  // Text of the argument in the output's width, at most precision characters.
  void text(const Directive& directive, bool wide) {
    String body;
    if (wide) {
      const wchar_t* s = va_arg(*args_, const wchar_t*);
      // A null pointer prints as "(null)" and is limited by the precision like any other text.
      if (!s) s = L"(null)";
      // With a precision, the source is read no further than that many units and needs no
      // terminator within them.
      const size_t n = directive.precision < 0 ? std::wcslen(s) : ::wcsnlen(s, static_cast<size_t>(directive.precision));
      body = convert(std::wstring_view(s, n));
    } else {
      const char* s = va_arg(*args_, const char*);
      if (!s) s = "(null)";
      const size_t n = directive.precision < 0 ? std::strlen(s) : strnlen(s, static_cast<size_t>(directive.precision));
      // A narrow source cut by the precision loses a trailing partial UTF-8 sequence before
      // conversion.
      body = convert(whole_characters(std::string_view(s, n)));
    }
    // The text is cut again in output units, because conversion changes the count. In a narrow
    // format, "%.1ls" of L"é" reads one wchar_t, to_utf8 makes two bytes of it, and truncate keeps
    // neither.
    if (directive.precision >= 0) truncate(body, static_cast<size_t>(directive.precision));
    field(directive, String(), body, false);
  }

  void character(const Directive& directive, bool wide) {
    String body;
    if (wide) {
      // A wchar_t argument arrives promoted, so it is read as unsigned and narrowed back.
      const auto c = static_cast<wchar_t>(va_arg(*args_, unsigned));
      body = convert(std::wstring_view(&c, 1));
    } else {
      const auto byte = static_cast<unsigned char>(va_arg(*args_, int));
      // A lone byte is not UTF-8 text: it stands for the character of its value.
      if constexpr (kWideFormat) {
        // Example: byte 0xE9 becomes the wide character U+00E9.
        body = String(1, static_cast<wchar_t>(byte));
      } else {
        body = String(1, static_cast<char>(byte));
      }
    }
    field(directive, String(), body, false);
  }

  // Wide text is copied for wide output and encoded by to_utf8 for narrow output.
  static String convert(std::wstring_view s) {
    if constexpr (kWideFormat) {
      return String(s);
    } else {
      return to_utf8(s);
    }
  }

  // Narrow text is decoded by from_utf8 for wide output and copied for narrow output.
  static String convert(std::string_view s) {
    if constexpr (kWideFormat) {
      return from_utf8(s);
    } else {
      return String(s);
    }
  }

  // The text without a UTF-8 sequence that a precision cut short at its end.
  static std::string_view whole_characters(std::string_view s) {
    // Counts up to 4 trailing continuation bytes, then compares them with the sequence length that
    // the lead byte before them calls for. Bytes 61 C3 end in a two-byte lead with nothing after
    // it and become 61. E2 82 has one of the two continuations it needs and becomes empty. C3 A9
    // is whole and is kept.
    size_t lead = s.size();
    int continuation = 0;
    while (lead > 0 && continuation < 4 && (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0x80) {
      --lead;
      ++continuation;
    }
    // Text made only of continuation bytes, with no lead byte, is returned unchanged.
    if (lead == 0) return s;
    const auto byte = static_cast<unsigned char>(s[lead - 1]);
    const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > 1 && continuation + 1 < length ? s.substr(0, lead - 1) : s;
  }

  // Cut to at most n units, never inside a UTF-8 sequence.
  static void truncate(String& s, size_t n) {
    // In narrow output, n moves back to the start of a sequence, so bytes 61 C3 A9 cut to 2 keep
    // only 61. Wide output is cut at n units.
    if (s.size() <= n) return;
    if constexpr (!kWideFormat) {
      while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    }
    s.resize(n);
  }

  // Cursor into the format, advanced past each character or directive that is handled.
  const Out* p_;
  // The list shared by all conversions; the caller of run owns it.
  va_list* args_;
  // The text built so far, which run returns.
  String out_;
};

}  // namespace

std::wstring vformat(const wchar_t* format, va_list args) {
  va_list copy;
  // Formatting advances a copy, so the caller's args is left where it was and can be used again.
  va_copy(copy, args);
  std::wstring result = Formatter<wchar_t>(format, &copy).run();
  va_end(copy);
  return result;
}

std::wstring format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring result = vformat(format, args);
  va_end(args);
  return result;
}

std::string vformat_narrow(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  std::string result = Formatter<char>(format, &copy).run();
  va_end(copy);
  return result;
}

}  // namespace kernel

namespace kernel {

std::string format_narrow(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = vformat_narrow(format, args);
  va_end(args);
  return result;
}

}  // namespace kernel
