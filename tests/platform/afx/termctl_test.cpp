// termctl against the sample program: texts, clicks, waits, drags and errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_root.h"
#include "terminal_session.h"

namespace {

// Exit status and standard output of one termctl run.
struct Result {
  int code;
  std::string out;
};

// termctl with the words of `args` (split at spaces; '...' holds one word).
Result termctl(const std::string& args) {
  // Splits `args` into words: spaces outside quotes end a word, and the quote characters
  // themselves are dropped; for example "a 'b c' d" gives the three words a, "b c" and d.
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : args) {
    if (c == '\'') {
      quoted = !quoted;
      // A quote counts as content, so "''" still yields one empty word instead of nothing.
      any = true;
    } else if (c == ' ' && !quoted) {
      // Runs of spaces give no empty words, because `any` stays false until a character or quote
      // is seen.
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  // Runs the built termctl binary with the words as its arguments, without any shell in between.
  testing_support::ProgramResult r = testing_support::run_program(testing_support::build_bin_path("termctl"), words);
  return {r.status, r.out};
}

class TermctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both steps assert, so a failed start skips the test body instead of running every termctl
    // call against no window.
    ASSERT_TRUE(program_.start_path(testing_support::helper_path("afx_sample_program")));
    ASSERT_TRUE(program_.wait_window("Sample", std::chrono::seconds(30)))
        << "the sample program did not start; termctl windows: " << termctl("windows").out;
    // Kept so a test can name the program by process number as well as by its name.
    pid_ = program_.pid();
  }

  testing_support::TempRoot root_;
  // Declared after `root_`, so the root exists when the session is built and is destroyed only
  // after the session ends.
  testing_support::TerminalSession program_{root_.path()};
  int pid_ = -1;
};

TEST_F(TermctlTest, ReadsClicksWaitsAndDrags) {
  EXPECT_EQ(termctl("text afx_sample_program 1000").out, "혈당계를 연결하세요\n");
  EXPECT_EQ(termctl("text " + std::to_string(pid_) + " 1000").code, 0);
  // The executable name in another case and with .exe is expected to find the same program.
  EXPECT_EQ(termctl("click AFX_SAMPLE_PROGRAM.exe 1002").code, 0);
  // The quoted argument is one word, so the text waited for contains a space.
  EXPECT_EQ(termctl("wait afx_sample_program 1000 '줄 1' --timeout 20").code, 0);
  EXPECT_EQ(termctl("click afx_sample_program 1002").code, 0);
  EXPECT_EQ(termctl("wait afx_sample_program 1000 '줄 2' --timeout 20").code, 0);
  EXPECT_EQ(termctl("lines afx_sample_program 1014").out, "줄 1\n줄 2\n");
  // Each of check and shown prints 0 for control 1021 and control 1003 of the sample.
  EXPECT_EQ(termctl("check afx_sample_program 1021").out, "0\n");
  EXPECT_EQ(termctl("shown afx_sample_program 1003").out, "0\n");
  EXPECT_EQ(termctl("drag afx_sample_program 10 200 20 210").code, 0);
  // A drag is expected to show its own start and end points as the text of control 1000.
  EXPECT_EQ(termctl("wait afx_sample_program 1000 10,200-20,210 --timeout 20").code, 0);
  // A wait that runs out prints the last text seen.
  Result r = termctl("wait afx_sample_program 1000 never --timeout 0.2");
  // A timeout exits with 1, which keeps it apart from the 2 used for a missing program or control.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "10,200-20,210\n");
  std::string png = (root_.path() / "shot.png").string();
  EXPECT_EQ(termctl("screenshot afx_sample_program " + png).code, 0);
  // More than 1000 bytes is taken as evidence that an image was written and not just an empty or
  // header-only file.
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

TEST_F(TermctlTest, MissingProgramOrControlIsExitCodeTwo) {
  // Exit code 2 covers an unknown program name, an unknown control id for reading, and an unknown
  // control id for clicking.
  EXPECT_EQ(termctl("text nosuchprogram 1000").code, 2);
  EXPECT_EQ(termctl("text afx_sample_program 4242").code, 2);
  EXPECT_EQ(termctl("click afx_sample_program 4242").code, 2);
}

TEST_F(TermctlTest, TheCaptionOkEndsTheProgram) {
  // Control id 1 is the caption OK button.
  EXPECT_EQ(termctl("click afx_sample_program 1").code, 0);
  // A result other than -1 means the program exited on its own within the session's wait.
  EXPECT_NE(program_.wait_exit(), -1);  // ends without being killed
  // Once the program is gone, reading its text is the missing-program case again.
  EXPECT_EQ(termctl("text afx_sample_program 1000").code, 2);
}

}  // namespace
