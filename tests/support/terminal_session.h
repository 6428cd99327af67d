// The simulated terminal for an end-to-end test: termsim up on a root with its
// peers, the installed programs started on it, termctl and termsim run against
// it, and everything it started ended again when it goes.
//
//   TempRoot root_;
//   TerminalSession terminal_{root_.path()};
//   ASSERT_TRUE(terminal_.up({"--com2", "jnj"}));
//   ASSERT_TRUE(terminal_.start("Glimmet", "0.5"));
//   ASSERT_TRUE(terminal_.wait_window("Glimmet"));
//   EXPECT_TRUE(terminal_.wait_text("Glimmet", 1000, "..."));
// screenshot.h reads the program's screen as an image.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_program.h"

namespace testing_support {

// The parts of a text between separators: termctl's lines, a line's fields.
std::vector<std::string> split(const std::string& text, char separator);
// What `termsim state` printed ("name: value" lines) as name -> value.
std::map<std::string, std::string> state_values(const std::string& printed);

class TerminalSession {
 public:
  static constexpr std::chrono::seconds kLimit{60};

  explicit TerminalSession(std::filesystem::path root);
  // Ends the program it started, then brings the terminal down.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // termsim with --root; termctl.
  ProgramResult termsim(const std::vector<std::string>& args) const;
  ProgramResult termctl(const std::vector<std::string>& args) const;
  // termsim up with the options; true when it came up.
  bool up(const std::vector<std::string>& options = {});
  void down();

  // Starts the installed program NANDFlash/Quarrow/<program>.exe with its timers
  // at `scale`, its debug channel in <program>-debug.log and its standard output
  // in <program>-stdout.txt of the root; false when it could not start.
  bool start(const std::string& program, const std::string& scale = "1");
  // From the next start on, the program's standard error goes to
  // <program>-stderr.txt of the root (program_errors) instead of this process's.
  void record_errors() { record_errors_ = true; }
  // Starts any executable with extra environment entries, standard error dropped.
  bool start_path(const std::string& path, const std::vector<std::string>& env = {});
  int pid() const { return pid_; }
  bool running();
  // Waits (bounded) for the started program to end: its exit code, -1 when it
  // did not end or was killed.
  int wait_exit(std::chrono::seconds limit = kLimit);
  // Ends the started program, if it still runs.
  void end();

  // Until `termctl windows` lists a visible window with that text; false at the
  // limit or once the started program has ended.
  bool wait_window(const std::string& title, std::chrono::seconds limit = kLimit);
  // Until a line of `termctl windows` holds `part` ("Lumivex.exe\tLumivex\t...").
  bool wait_listed(const std::string& part, std::chrono::seconds limit = kLimit) const;
  // Until `termctl ARGS` prints `expected`.
  bool wait_output(const std::vector<std::string>& args, const std::string& expected,
                   std::chrono::seconds limit = kLimit) const;
  // termctl wait: until control `id` of the program reads `text`.
  bool wait_text(const std::string& program, int id, const std::string& text,
                 std::chrono::seconds limit = kLimit) const;
  std::string text(const std::string& program, int id) const;  // without its newline
  bool click(const std::string& program, int id) const;
  // termctl lines: the lines of list box `id`.
  std::vector<std::string> lines(const std::string& program, int id) const;
  // termctl screenshot into <program>-screen.png of the root; that file, or ""
  // when it could not be taken.
  std::string screenshot_file(const std::string& program) const;

  // termsim state: each value by its name.
  std::map<std::string, std::string> state() const;

  std::string debug_log() const;  // of the program started last
  std::string program_output() const;
  std::string program_errors() const;  // with record_errors
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  bool reaped();  // whether the started program has ended (and was waited for)

  bool up_ = false;
  bool record_errors_ = false;
  int pid_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
  std::string program_;
};

}  // namespace testing_support
