// termctl against the sample program: texts, clicks, waits, drags and errors.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "eventually.h"
#include "run_program.h"
#include "temp_root.h"
#include "terminal_session.h"

namespace {

// code is the exit status: 0 on success, 1 for a refused or timed-out action, and 2 for wrong
// arguments or a missing target, as the tests use them.
struct Result {
  int code;
  std::string out;
  std::string err;
};

// termctl with the words of `args` (split at spaces; '...' holds one word).
Result termctl(const std::string& args) {
  // Splits at unquoted spaces, and runs of spaces produce no empty words. "wait p 1000 '줄 1'
  // --timeout 20" gives six words, with "줄 1" as one of them. A bare '' still yields an empty word
  // because it sets any, and "" yields no words at all.
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : args) {
    if (c == '\'') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  testing_support::ProgramResult r = testing_support::run_program(testing_support::build_bin_path("termctl"), words);
  return {r.status, r.out, r.err};
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class TermctlTest : public ::testing::Test {
 protected:
  // Each test gets a freshly started sample program in its own root. Its pid is kept so that tests
  // can name it by number.
  void SetUp() override {
    ASSERT_TRUE(program_.start_path(testing_support::helper_path("afx_sample_program")));
    ASSERT_TRUE(program_.wait_window("Sample", std::chrono::seconds(30)))
        << "the sample program did not start; termctl windows: " << termctl("windows").out;
    pid_ = program_.pid();
  }

  testing_support::TempRoot root_;
  testing_support::TerminalSession program_{root_.path()};
  int pid_ = -1;
};

TEST_F(TermctlTest, ReadsClicksWaitsAndDrags) {
  EXPECT_EQ(termctl("text afx_sample_program 1000").out, "혈당계를 연결하세요\n");
  EXPECT_EQ(termctl("text " + std::to_string(pid_) + " 1000").code, 0);
  // The program name is matched regardless of case and with an .exe suffix.
  EXPECT_EQ(termctl("click AFX_SAMPLE_PROGRAM.exe 1002").code, 0);
  EXPECT_EQ(termctl("wait afx_sample_program 1000 '줄 1' --timeout 20").code, 0);
  EXPECT_EQ(termctl("click afx_sample_program 1002").code, 0);
  EXPECT_EQ(termctl("wait afx_sample_program 1000 '줄 2' --timeout 20").code, 0);
  EXPECT_EQ(termctl("lines afx_sample_program 1014").out, "줄 1\n줄 2\n");
  EXPECT_EQ(termctl("check afx_sample_program 1021").out, "0\n");
  EXPECT_EQ(termctl("shown afx_sample_program 1003").out, "0\n");
  // Window pixels, caption (26) included: the dialog gets its client pixels.
  EXPECT_EQ(termctl("drag afx_sample_program 10 226 20 236").code, 0);
  EXPECT_EQ(termctl("wait afx_sample_program 1000 10,200-20,210 --timeout 20").code, 0);
  // The tap at 30,56 arrives as client point 30,30. The text then reads "30,30-30,30", which is
  // why the wait uses --contains with the prefix.
  EXPECT_EQ(termctl("tap afx_sample_program 30 56").code, 0);
  EXPECT_EQ(termctl("wait afx_sample_program 1000 30,30- --contains --timeout 20").code, 0);
  // A wait that runs out says what it waited for and what the text was.
  Result r = termctl("wait afx_sample_program 1000 never --timeout 0.2");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "termctl: waited 0.2 s for control 1000 of afx_sample_program to read \"never\"; it reads "
                   "\"30,30-30,30\"\n");
  // With --timeout and --contains taken as options, no TEXT is left, so this is a usage error (2)
  // and not a wait that runs out (1).
  r = termctl("wait afx_sample_program 1000 --timeout 0.2 --contains");
  EXPECT_EQ(r.code, 2) << "--timeout is an option, not the TEXT";
  std::string png = (root_.path() / "shot.png").string();
  EXPECT_EQ(termctl("screenshot afx_sample_program " + png).code, 0);
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

TEST_F(TermctlTest, ControlsListTheWindowThenEachControl) {
  // The click is applied asynchronously, so the test waits until the checkbox reads checked before
  // listing.
  ASSERT_EQ(termctl("click afx_sample_program 1021").code, 0);
  testing_support::eventually([&] { return termctl("check afx_sample_program 1021").out == "1\n"; },
                              std::chrono::seconds(20), std::chrono::milliseconds(20));
  Result r = termctl("controls afx_sample_program");
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // The window row comes first, then eight control rows. Each row holds tab-separated fields: id,
  // kind, x y width height, flags, a number and the text. A group box has id -1.
  ASSERT_EQ(rows.size(), 9u) << r.out;
  EXPECT_EQ(rows[0], "#32770\twindow\t0 26 790 261\tvisible active\t9\tSample");
  EXPECT_EQ(rows[1], "1000\tstatic\t14 12 400 70\tvisible\t9\t혈당계를 연결하세요");
  EXPECT_EQ(rows[3], "1002\tbutton\t560 184 100 65\tvisible\t9\tAdd");
  EXPECT_EQ(rows[4], "1003\tbutton\t440 184 100 65\thidden\t9\tHidden");
  EXPECT_EQ(rows[5], "1004\tbutton\t320 184 100 65\tvisible disabled\t9\tOff");
  EXPECT_EQ(rows[6], "1021\tcheckbox\t54 96 48 18\tvisible checked\t9\t홈");
  EXPECT_EQ(rows[8], "-1\tgroupbox\t10 88 200 70\tvisible\t9\t 그룹 ");
  EXPECT_EQ(termctl("enabled afx_sample_program 1004").out, "0\n");
  EXPECT_EQ(termctl("enabled afx_sample_program 1002").out, "1\n");
}

// As under a finger, a disabled or hidden control takes no click; termctl says so.
TEST_F(TermctlTest, ADisabledOrHiddenControlTakesNoClick) {
  // A refused click exits with 1, not 2, and names why.
  const std::pair<const char*, const char*> cases[] = {
      {"click afx_sample_program 1004", "termctl: control 1004 is disabled; not clicked\n"},
      {"click afx_sample_program 1003", "termctl: control 1003 is hidden; not clicked\n"},
  };
  for (const auto& [args, said] : cases) {
    Result r = termctl(args);
    EXPECT_EQ(r.code, 1) << args;
    EXPECT_EQ(r.err, said);
  }
  // A click after them comes after anything they might have posted.
  ASSERT_EQ(termctl("click afx_sample_program 1002").code, 0);
  EXPECT_EQ(termctl("wait afx_sample_program 1000 '줄 1' --timeout 20").code, 0);
  // A single line after the one Add click shows that the refused clicks added nothing.
  EXPECT_EQ(termctl("lines afx_sample_program 1014").out, "줄 1\n");
}

TEST_F(TermctlTest, HelpGoesToStandardOutput) {
  Result r = termctl("--help");
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.err.empty());
  // Each part of the help text must appear on standard output.
  for (const char* part : {"usage: termctl", "\nPROG ", "\nID ", "caption's OK", "\nX Y ", "caption included",
                           "\nMESSAGE ", "WM_CLOSE", "registered", "controls PROG", "--contains"})
    EXPECT_TRUE(contains(r.out, part)) << part;
}

// Refused before anything reaches the program, or by it, with a reason and 2.
TEST_F(TermctlTest, WrongArgumentsAreRefusedWithAReason) {
  // 790 is the window's width, so x 790 lies just outside, as does y -1. Both names and raw
  // numbers are checked for messages.
  const std::pair<const char*, const char*> cases[] = {
      {"text afx_sample_program abc", "ID abc is not a number"},
      {"click afx_sample_program 10O2", "ID 10O2 is not a number"},
      {"tap afx_sample_program 790 100", "790 100 is outside the window"},
      {"drag afx_sample_program 10 10 10 -1", "10 -1 is outside the window"},
      {"tap afx_sample_program x 1", "coordinate x is not a number"},
      {"post afx_sample_program WM_CLOSED 0 0", "unknown standard message WM_CLOSED; known names: WM_NULL"},
      {"post afx_sample_program WM_SETTEXT 0 0", "unknown standard message WM_SETTEXT"},
      {"post afx_sample_program 0x10000 0 0", "not a message number"},
      {"key afx_sample_program space", "unknown key space"},
      {"wait afx_sample_program 1000 x --timeout soon", "--timeout takes seconds"},
      {"text nosuchprogram 1000", "no program nosuchprogram"},
      {"frobnicate afx_sample_program", "unknown command frobnicate"},
      {"", "no command given"},
  };
  for (const auto& [args, reason] : cases) {
    Result r = termctl(args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_TRUE(contains(r.err, reason)) << args << ": " << r.err;
  }
  // After all the refusals, the program still shows its first text.
  EXPECT_EQ(termctl("text afx_sample_program 1000").out, "혈당계를 연결하세요\n") << "still running, untouched";
}

TEST_F(TermctlTest, AStandardMessageNameIsPostedByItsNumber) {
  // Message names are accepted in lowercase too.
  EXPECT_EQ(termctl("post afx_sample_program wm_close 0 0").code, 0);
  EXPECT_NE(program_.wait_exit(), -1);
}

TEST_F(TermctlTest, TheCaptionCloseBoxEndsTheProgram) {
  // The caption is 26 pixels high, so y 13 lies in its middle.
  EXPECT_EQ(termctl("tap afx_sample_program 776 13").code, 0);  // 4 from the right, in the caption
  EXPECT_NE(program_.wait_exit(), -1);
}

TEST_F(TermctlTest, ANameTwoProgramsShareIsRefusedWithTheirPids) {
  // A second copy of the sample program runs in the same root, so its name matches two programs.
  int second = testing_support::spawn_program(testing_support::helper_path("afx_sample_program"), {}, {}, "", true);
  ASSERT_GT(second, 0);
  testing_support::eventually([&] { return contains(termctl("windows").out, std::to_string(second) + "\t"); },
                              std::chrono::seconds(30), std::chrono::milliseconds(50));
  Result r = termctl("text Afx_Sample_Program 1000");
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(contains(r.err, std::to_string(pid_))) << r.err;
  EXPECT_TRUE(contains(r.err, std::to_string(second))) << r.err;
  EXPECT_EQ(termctl("text " + std::to_string(second) + " 1000").code, 0) << "a pid still picks one";
  // The second copy is stopped and reaped here, since the fixture only tracks the first.
  kill(second, SIGTERM);
  waitpid(second, nullptr, 0);
}

// It starts fast: the GUI toolkit is not even loaded.
TEST(TermctlStart, LoadsNoGuiToolkit) {
  // With LD_TRACE_LOADED_OBJECTS set, the glibc loader prints the libraries it would load instead
  // of running the program. libc.so in that output shows the listing happened.
  testing_support::ProgramResult r =
      testing_support::run_program(testing_support::build_bin_path("termctl"), {"--help"}, {"LD_TRACE_LOADED_OBJECTS=1"});
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "libc.so")) << "the loader listed nothing: " << r.out;
  EXPECT_FALSE(contains(r.out, "libQt5")) << r.out;
}

TEST_F(TermctlTest, MissingProgramOrControlIsExitCodeTwo) {
  Result none = termctl("text nosuchprogram 1000");
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.err, "termctl: no program nosuchprogram is running in " + root_.path().string() + "\n");
  EXPECT_EQ(termctl("text afx_sample_program 4242").code, 2);
  EXPECT_EQ(termctl("click afx_sample_program 4242").code, 2);
}

// A wait may come before the program or its window: it waits for them too, and
// when they never come it says what it found missing.
TEST(TermctlWait, WaitsForTheProgramAndTheControlToComeUp) {
  // The wait starts in the background before any program exists in this root, with output and
  // errors sent to files and a 60-second limit.
  testing_support::TempRoot root;
  testing_support::TerminalSession program(root.path());
  const std::string out = (root.path() / "wait-out.txt").string(), err = (root.path() / "wait-err.txt").string();
  const int wait = testing_support::spawn_program(testing_support::build_bin_path("termctl"),
                                                  {"wait", "afx_sample_program", "1000", "혈당계를 연결하세요",
                                                   "--timeout", "60"},
                                                  {}, out, false, err);
  ASSERT_GT(wait, 0);
  // No program is up when the wait begins; an empty list says where it looked.
  const Result none = termctl("windows");
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "termctl: no program is running in " + root.path().string() + "\n");
  ASSERT_TRUE(program.start_path(testing_support::helper_path("afx_sample_program")));
  int status = -1;
  // Once the program is up, the background wait must find the text and exit 0 within 90 s.
  ASSERT_TRUE(testing_support::eventually([&] { return waitpid(wait, &status, WNOHANG) == wait; },
                                          std::chrono::seconds(90), std::chrono::milliseconds(20)));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // A wait that runs out exits with 1, and its message says what it waited for and what was
  // missing.
  const std::pair<std::string, std::string> missing[] = {
      {"wait nosuchprogram 1000 x --timeout 0.3",
       "termctl: waited 0.3 s for control 1000 of nosuchprogram to read \"x\"; no program nosuchprogram is running in " +
           root.path().string() + "\n"},
      {"wait afx_sample_program 4242 x --timeout 0.3", "termctl: waited 0.3 s for control 4242 of afx_sample_program"},
  };
  for (const auto& [args, said] : missing) {
    Result r = termctl(args);
    EXPECT_EQ(r.code, 1) << args;
    EXPECT_TRUE(contains(r.err, said)) << args << ": " << r.err;
  }
}

TEST_F(TermctlTest, TheCaptionOkEndsTheProgram) {
  // Control 1 is the caption's OK. Clicking it ends the program, after which the name is a missing
  // program (2).
  EXPECT_EQ(termctl("click afx_sample_program 1").code, 0);
  EXPECT_NE(program_.wait_exit(), -1);  // ends without being killed
  EXPECT_EQ(termctl("text afx_sample_program 1000").code, 2);
}

}  // namespace
