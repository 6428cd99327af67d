// scripts/check-test-support: the tree's tests pass it; a call that starts a
// process and a message number built on WM_APP or WM_USER outside tests/support
// fail it, named by file and line; comments, literals, member calls and the files
// it lets off do not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "run_program.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;

const std::string kCheck = std::string(TERMINAL_SOURCE_DIR) + "/scripts/check-test-support";
const std::string kCases = std::string(TERMINAL_SOURCE_DIR) + "/tests/scripts/check_test_support_cases.txt";

TEST(CheckTestSupport, TheTreesTestsPass) {
  const testing_support::ProgramResult r = testing_support::run_program(kCheck, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// The planted files, from check_test_support_cases.txt: kept out of this source,
// so that the calls they plant are not this test's own.
struct Case {
  std::string file;    // under the tests folder
  int line = 0;        // the line named; 0: the check passes
  std::string advice;  // what the failure points to
  std::string code;
};

std::vector<Case> planted_cases() {
  std::vector<Case> cases;
  std::istringstream in(testing_support::file_text(kCases));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("== ", 0) == 0) {
      Case c;
      std::istringstream head(line.substr(3));
      head >> c.file >> c.line >> c.advice;
      if (c.advice == "-") c.advice.clear();
      cases.push_back(c);
    } else if (!cases.empty()) {
      cases.back().code += line + "\n";
    }
  }
  return cases;
}

TEST(CheckTestSupport, NamesEachCallAndMessageNumberOutsideTheSupport) {
  const std::vector<Case> cases = planted_cases();
  ASSERT_EQ(cases.size(), 17u) << "cases in " << kCases;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.code);
    testing_support::TempRoot tree("checked");
    const fs::path tests = tree.path() / "tests";
    const fs::path file = tests / c.file;
    fs::create_directories(tests / "support");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << c.code;
    const testing_support::ProgramResult r = testing_support::run_program(kCheck, {tests.string()});
    if (c.line == 0) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.rfind(file.string() + ":" + std::to_string(c.line) + ": ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.advice), std::string::npos) << r.err;
    }
  }
}

}  // namespace
