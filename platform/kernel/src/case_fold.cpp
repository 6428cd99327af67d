// Simple case folding over the scripts whose letters have case.
#include "case_fold.h"

namespace kernel::detail {
namespace {

// Upper-case ranges that map by a fixed offset.
struct FoldRange {
  wchar_t first;
  wchar_t last;
  int offset;
};

constexpr FoldRange kRanges[] = {
    {L'A', L'Z', 32},          // ASCII
    {0x00C0, 0x00D6, 32},      // Latin-1
    {0x00D8, 0x00DE, 32},
    {0x0391, 0x03A1, 32},      // Greek
    {0x03A3, 0x03AB, 32},
    {0x0400, 0x040F, 80},      // Cyrillic
    {0x0410, 0x042F, 32},
    {0xFF21, 0xFF3A, 32},      // full-width Latin
};

}  // namespace

wchar_t fold_case(wchar_t c) {
  for (const FoldRange& r : kRanges)
    if (c >= r.first && c <= r.last) return static_cast<wchar_t>(c + r.offset);
  // Latin Extended-A pairs: even upper, odd lower.
  if (c >= 0x0100 && c <= 0x017F && c != 0x0130 && c != 0x0131 && c != 0x0138 && c != 0x0149) {
    const bool odd_pairs = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
    if (odd_pairs ? (c % 2 == 1) : (c % 2 == 0)) return static_cast<wchar_t>(c + 1);
  }
  return c;
}

bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold_case(a[i]) != fold_case(b[i])) return false;
  return true;
}

}  // namespace kernel::detail
