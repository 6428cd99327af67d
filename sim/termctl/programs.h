// The running programs of the terminal root, found by name or pid.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "user/automation_client.h"

namespace termctl {

struct Program {
  user::automation::Endpoint endpoint;
  std::string name;  // as started
};

struct NoProgram {};
struct Ambiguous {
  std::vector<Program> matches;
};

// PROG: a pid, or a name without regard to case and ".exe". A name that two
// running programs share is ambiguous.
std::variant<Program, NoProgram, Ambiguous> find_program(const std::string& prog);

// The name compared: lower case, without ".exe".
std::string normalized(std::string name);

}  // namespace termctl
