// Runs a built tool (termsim) and collects its exit status and output.
#pragma once

#include <string>
#include <vector>

namespace sim_testing {

struct ToolResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Path of a program built into build/bin.
std::string built_program(const std::string& name);

ToolResult run_tool(const std::string& path, const std::vector<std::string>& args);

// termsim with --root first.
ToolResult termsim(const std::string& root, const std::vector<std::string>& args);

}  // namespace sim_testing
