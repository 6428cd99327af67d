// UTF-8 <-> wide text. Malformed input becomes U+FFFD rather than failing.
#include "kernel/text.h"

#include <cstdint>

namespace kernel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Accepts code points up to U+10FFFF, excluding surrogates.
bool valid_scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Writes 1 to 4 bytes; U+00E9, for instance, becomes 0xC3 0xA9. Anything invalid is written as
// U+FFFD.
void append_utf8(std::string& out, char32_t c) {
  if (!valid_scalar(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of the sequence a lead byte opens, 0 for a byte that cannot lead.
int sequence_length(uint8_t lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 go beyond
  // U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  // Each wchar_t is taken as a code point of its own, so a surrogate unit is written as U+FFFD.
  for (wchar_t c : text) append_utf8(out, static_cast<char32_t>(static_cast<uint32_t>(c)));
  return out;
}

std::wstring from_utf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const int length = sequence_length(lead);
    if (length == 1) {
      out += static_cast<wchar_t>(lead);
      ++i;
      continue;
    }
    // A bad or cut-off sequence yields one U+FFFD and moves on by a single byte, so the next byte
    // gets its own try.
    if (length == 0 || i + length > text.size()) {
      out += static_cast<wchar_t>(kReplacement);
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead: mask 0x1F for length 2, 0x0F for 3 and 0x07 for 4.
    char32_t c = lead & (0x7F >> length);
    bool ok = true;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are malformed too.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 80, for instance, decodes to 0, below 0x800, and is replaced.
    if (!ok || c < kSmallest[length] || !valid_scalar(c)) {
      out += static_cast<wchar_t>(kReplacement);
      ++i;
      continue;
    }
    out += static_cast<wchar_t>(c);
    i += length;
  }
  return out;
}

}  // namespace kernel
