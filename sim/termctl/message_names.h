// The standard window messages termctl knows by name.
#pragma once

#include <optional>
#include <string>

namespace termctl {

enum class MessageName { number, bad_number, standard, unknown_standard, registered };

struct ParsedMessage {
  MessageName kind = MessageName::registered;
  unsigned long value = 0;  // number and standard
};

// A number (16, 0x10; up to 0xFFFF), a standard name in any case (WM_CLOSE), a
// name with a standard prefix that is not one (WM_CLOSED), or else the name of a
// registered message.
ParsedMessage parse_message(const std::string& text);
// "WM_CLOSE WM_COMMAND ..." for the error text.
std::string standard_names();

}  // namespace termctl
