// termsim and the other built tools, run through the one spawn routine.
#pragma once

#include <string>
#include <vector>

#include "run_program.h"

namespace sim_testing {

using ToolResult = testing_support::ProgramResult;

inline std::string built_program(const std::string& name) { return testing_support::build_bin_path(name); }

inline ToolResult run_tool(const std::string& path, const std::vector<std::string>& args) {
  return testing_support::run_program(path, args);
}

// termsim with --root first.
inline ToolResult termsim(const std::string& root, std::vector<std::string> args) {
  args.insert(args.begin(), {"--root", root});
  return testing_support::run_program(built_program("termsim"), args);
}

}  // namespace sim_testing
