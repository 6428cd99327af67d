// A terminal brought up by termsim on a fresh root, and brought down again.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "temp_root.h"
#include "terminal_session.h"

namespace sim_testing {

// Gives each test a fresh temporary root and a session bound to it. Tests call up() themselves,
// and TearDown brings the terminal down whether or not a test did.
class TerminalTest : public ::testing::Test {
 protected:
  void TearDown() override { terminal_.down(); }

  std::string root() const { return root_.path().string(); }
  testing_support::ProgramResult termsim(const std::vector<std::string>& args) { return terminal_.termsim(args); }

  // Puts the "up" word in front of any options, so up({"--no-sd"}) runs `termsim up --no-sd`.
  // Success means status 0 and, on standard output, exactly the root path and a newline. A failed
  // ASSERT here only returns from this helper.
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
    std::map<std::string, std::string> values;
    size_t start = 0;
    // Reads "name: value" lines. Lines without ": " are skipped. If the last line has no newline,
    // end is npos and substr takes the rest, so "sd: in\nCOM2: echo" gives {sd: in, COM2: echo}.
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
  // Declared after root_ so that root_ exists when its path is handed to the session.
  testing_support::TerminalSession terminal_{root_.path()};
};

}  // namespace sim_testing
