// A terminal brought up by termsim on a fresh root, and brought down again.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "temp_root.h"
#include "terminal_session.h"

namespace sim_testing {

class TerminalTest : public ::testing::Test {
 protected:
  void TearDown() override { terminal_.down(); }

  std::string root() const { return root_.path().string(); }
  testing_support::ProgramResult termsim(const std::vector<std::string>& args) { return terminal_.termsim(args); }

  void up(std::vector<std::string> options = {}) {
    options.insert(options.begin(), "up");
    testing_support::ProgramResult r = termsim(options);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, root() + "\n");
  }

  // `termsim state` as name -> value.
  std::map<std::string, std::string> state() {
    testing_support::ProgramResult r = termsim({"state"});
    EXPECT_EQ(r.status, 0) << r.err;
    return testing_support::state_values(r.out);
  }

  testing_support::TempRoot root_;
  testing_support::TerminalSession terminal_{root_.path()};
};

}  // namespace sim_testing
