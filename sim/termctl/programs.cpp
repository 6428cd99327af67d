/*
 * Finds a running program among the automation endpoints: by pid when the text is all digits,
 * otherwise by the normalized name each endpoint reports. A pid returns the first endpoint with
 * that pid; a name collects every match and gives NoProgram, the single Program or Ambiguous.
 */
#include "programs.h"

#include <algorithm>
#include <cctype>

namespace termctl {

namespace {

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::string normalized(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  // The size check keeps a bare ".exe" as it is; "App.EXE" becomes "app".
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}

std::variant<Program, NoProgram, Ambiguous> find_program(const std::string& prog) {
  const bool by_pid = all_digits(prog);
  Ambiguous found;
  for (const auto& e : user::automation::endpoints()) {
    if (by_pid) {
      if (std::to_string(e.pid) == prog) return Program{e, user::automation::program_of(e.pid)};
      continue;
    }
    // By the name the endpoint gives, read without asking the program.
    std::string name = user::automation::program_of(e.pid);
    // An endpoint that reports no name never matches, even an empty PROG.
    if (!name.empty() && normalized(name) == normalized(prog)) found.matches.push_back({e, name});
  }
  if (found.matches.empty()) return NoProgram{};
  if (found.matches.size() == 1) return found.matches.front();
  return found;
}

}  // namespace termctl
