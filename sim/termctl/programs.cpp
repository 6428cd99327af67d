#include "programs.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace termctl {

namespace {

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The endpoint's program name, from its "info" reply.
std::optional<std::string> program_of(const user::automation::Endpoint& e) {
  std::string body;
  if (user::automation::request(e.path, "info", body, 3000) != 0) return std::nullopt;
  auto tab = body.find('\t');
  if (tab == std::string::npos) return std::nullopt;
  std::string name = body.substr(tab + 1);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

}  // namespace

std::string normalized(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}

std::variant<Program, NoProgram, Ambiguous> find_program(const std::string& prog) {
  const bool by_pid = all_digits(prog);
  Ambiguous found;
  for (const auto& e : user::automation::endpoints()) {
    if (by_pid) {
      if (std::to_string(e.pid) == prog) return Program{e, program_of(e).value_or("")};
      continue;
    }
    auto name = program_of(e);
    if (name && normalized(*name) == normalized(prog)) found.matches.push_back({e, *name});
  }
  if (found.matches.empty()) return NoProgram{};
  if (found.matches.size() == 1) return found.matches.front();
  return found;
}

}  // namespace termctl
