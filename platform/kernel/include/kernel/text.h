// Conversions at the edges: the platform's wide text to and from UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace kernel {

std::string to_utf8(std::wstring_view text);
std::wstring from_utf8(std::string_view text);

}  // namespace kernel
