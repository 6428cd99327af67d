// Case folding for name comparison on the terminal file system.
#pragma once

#include <string_view>

namespace kernel::detail {

// Lower case of the letters of Latin, Greek and Cyrillic scripts; other
// characters (Hangul included) stand for themselves.
wchar_t fold_case(wchar_t c);
bool equal_ignoring_case(std::wstring_view a, std::wstring_view b);

}  // namespace kernel::detail
