// scripts/check-test-support: the tree's tests pass it; a call that starts a
// process and a message number built on WM_APP or WM_USER outside tests/support
// fail it, named by file and line; comments, literals, member calls and the files
// it lets off do not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run_program.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;

const std::string kCheck = std::string(TERMINAL_SOURCE_DIR) + "/scripts/check-test-support";

TEST(CheckTestSupport, TheTreesTestsPass) {
  const testing_support::ProgramResult r = testing_support::run_program(kCheck, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(CheckTestSupport, NamesEachCallAndMessageNumberOutsideTheSupport) {
  struct Case {
    const char* file;  // under the tests folder
    const char* code;
    int line;            // the line named; 0: the check passes
    const char* advice;  // what the failure points to
  };
  const Case cases[] = {
      {"camera/a_test.cpp", "#include <cstdlib>\n  ASSERT_EQ(std::system(\"true\"), 0);\n", 2, "run_program"},
      {"camera/a_test.cpp", "FILE* out = popen(\"ls\", \"r\");\n", 1, "run_program"},
      {"camera/a_test.cpp", "constexpr UINT WM_MINE = WM_APP + 1;\n", 1, "DialogHarness"},
      {"camera/a_test.cpp", "post(1 + WM_USER);\n", 1, "DialogHarness"},
      {"camera/support/fixture.h", "const pid_t pid = ::fork();\n", 1, "run_program"},
      {"camera/a_test.cpp", "execvp(argv[0], argv);\n", 1, "run_program"},
      {"camera/a_test.cpp", "posix_spawn(&pid, path, nullptr, nullptr, argv, environ);\n", 1, "run_program"},
      {"camera/a_test.cpp", "system(\"true\");\n", 1, "run_program"},
      {"sim/not_root_safety_test.cpp", "fork();\n", 1, "run_program"},
      {"camera/a_test.cpp", "class TerminalSession {};\n", 1, "terminal_session.h"},
      {"support/runner.cpp", "std::system(\"true\"); popen(\"ls\", \"r\"); fork(); int m = WM_APP + 1;\n", 0, ""},
      {"camera/a_test.cpp", "// std::system(\"true\") or popen(\n/* fork();\n   WM_APP + 1 */ int a = 0;\n", 0, ""},
      {"camera/a_test.cpp", "const char* s = \"system(x) WM_APP + 1\"; auto r = R\"(popen(\"y\"))\"; char c = '(';\n",
       0, ""},
      {"camera/a_test.cpp", "app.exec(); QApplication::exec(); shell->system(1); ui.popen(2); my_fork();\n", 0, ""},
      {"camera/a_test.cpp", "PostMessage(hwnd, WM_APP, 0, 0);\n", 0, ""},
      {"sim/termsim/root_safety_test.cpp", "const pid_t child = fork();\n", 0, ""},
      {"platform/user/send_message_test.cpp", "constexpr UINT WM_PING = WM_USER + 10;\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.code);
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
