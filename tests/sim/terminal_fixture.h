// A terminal brought up by termsim on a fresh root, and brought down again.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "temp_root.h"

namespace sim_testing {

class TerminalTest : public ::testing::Test {
 protected:
  void TearDown() override { termsim(root(), {"down"}); }

  std::string root() const { return root_.path().string(); }

  void up(std::vector<std::string> options = {}) {
    options.insert(options.begin(), "up");
    ToolResult r = termsim(root(), options);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, root() + "\n");
  }

  // `termsim state` as name -> value.
  std::map<std::string, std::string> state() {
    ToolResult r = termsim(root(), {"state"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < r.out.size()) {
      size_t end = r.out.find('\n', start);
      std::string line = r.out.substr(start, end - start);
      auto colon = line.find(": ");
      if (colon != std::string::npos) values[line.substr(0, colon)] = line.substr(colon + 2);
      start = end == std::string::npos ? r.out.size() : end + 1;
    }
    return values;
  }

  testing_support::TempRoot root_;
};

}  // namespace sim_testing
