// The debug channel and the platform's printf conventions.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

namespace kernel {

// Format with the platform's conventions. In a wide format %s/%c take wchar_t
// arguments and %S/%C char ones; in a narrow format the other way round.
std::wstring vformat(const wchar_t* format, va_list args);
std::wstring format(const wchar_t* format, ...);
std::string vformat_narrow(const char* format, va_list args);
std::string format_narrow(const char* format, ...);

// Write text to the debug channel: standard error, the file TERMINAL_DEBUG_LOG
// names, or the sink a test installed. Text goes out unchanged, as UTF-8.
void debug_write(std::wstring_view text);

// Tests: capture the debug channel (null restores the default). The sink is
// called under the channel's lock, one call per write; it must not write to the
// debug channel itself.
void set_debug_sink(std::function<void(std::string_view utf8)> sink);

}  // namespace kernel
