// termctl against the sample program: texts, clicks, waits, drags and errors.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "temp_root.h"

extern char** environ;

namespace {

struct Result {
  int code;
  std::string out;
};

// build/bin, beside build/test-bin when TERMINAL_BUILD_BIN does not say.
std::string build_bin() {
  if (const char* bin = std::getenv("TERMINAL_BUILD_BIN")) return bin;
  return (std::filesystem::path(testing_support::helper_path("")).parent_path().parent_path() / "bin").string();
}

Result termctl(const std::string& args) {
  std::string cmd = build_bin() + "/termctl " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class TermctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = testing_support::helper_path("afx_sample_program");
    char* argv[] = {path.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ), 0);
    // Wait for the program's window to show up.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      Result windows = termctl("windows");
      if (windows.out.find("Sample\tvisible") != std::string::npos) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "the sample program did not start; termctl windows: " << windows.code << " " << windows.out;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void TearDown() override {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  testing_support::TempRoot root_;
  pid_t pid_ = -1;
};

TEST_F(TermctlTest, ReadsClicksWaitsAndDrags) {
  EXPECT_EQ(termctl("text afx_sample_program 1000").out, "혈당계를 연결하세요\n");
  EXPECT_EQ(termctl("text " + std::to_string(pid_) + " 1000").code, 0);
  EXPECT_EQ(termctl("click AFX_SAMPLE_PROGRAM.exe 1002").code, 0);
  EXPECT_EQ(termctl("wait afx_sample_program 1000 '줄 1' --timeout 20").code, 0);
  EXPECT_EQ(termctl("click afx_sample_program 1002").code, 0);
  EXPECT_EQ(termctl("wait afx_sample_program 1000 '줄 2' --timeout 20").code, 0);
  EXPECT_EQ(termctl("lines afx_sample_program 1014").out, "줄 1\n줄 2\n");
  EXPECT_EQ(termctl("check afx_sample_program 1021").out, "0\n");
  EXPECT_EQ(termctl("shown afx_sample_program 1003").out, "0\n");
  EXPECT_EQ(termctl("drag afx_sample_program 10 200 20 210").code, 0);
  EXPECT_EQ(termctl("wait afx_sample_program 1000 10,200-20,210 --timeout 20").code, 0);
  // A wait that runs out prints the last text seen.
  Result r = termctl("wait afx_sample_program 1000 never --timeout 0.2");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "10,200-20,210\n");
  std::string png = (root_.path() / "shot.png").string();
  EXPECT_EQ(termctl("screenshot afx_sample_program " + png).code, 0);
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

TEST_F(TermctlTest, MissingProgramOrControlIsExitCodeTwo) {
  EXPECT_EQ(termctl("text nosuchprogram 1000").code, 2);
  EXPECT_EQ(termctl("text afx_sample_program 4242").code, 2);
  EXPECT_EQ(termctl("click afx_sample_program 4242").code, 2);
}

TEST_F(TermctlTest, TheCaptionOkEndsTheProgram) {
  EXPECT_EQ(termctl("click afx_sample_program 1").code, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);  // ends without being killed
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(termctl("text afx_sample_program 1000").code, 2);
}

}  // namespace
