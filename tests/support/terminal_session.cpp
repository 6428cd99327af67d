/*
 * Drives the simulated terminal by running termsim and termctl as child programs and reading their
 * output and exit status, and keeps one started program at a time by its pid. start and start_path
 * end any earlier program first. reaped polls waitpid without blocking and records the exit state
 * once in exited_ and exit_code_, which running, wait_exit and end all rely on. The destructor
 * ends the program before bringing the terminal down, and brings it down only after up was called.
 * The waits either retry termctl until its output matches or a deadline passes, or leave the
 * waiting to termctl.
 */
#include "terminal_session.h"

#include <signal.h>
#include <sys/wait.h>

#include <sstream>
#include <thread>

#include "eventually.h"
#include "file_text.h"

namespace testing_support {

// getline keeps empty parts between adjacent separators but yields none after a final one:
// "a\n\nb\n" gives "a", "", "b", and empty text gives no parts.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) out.push_back(part);
  return out;
}

// Only the first ": " splits a line, so "mode: a: b" maps mode to "a: b"; lines without it are
// skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> state_values(const std::string& printed) {
  std::map<std::string, std::string> values;
  for (const std::string& line : split(printed, '\n'))
    if (auto colon = line.find(": "); colon != std::string::npos) values[line.substr(0, colon)] = line.substr(colon + 2);
  return values;
}

std::map<std::string, std::string> TerminalSession::state() const { return state_values(termsim({"state"}).out); }

TerminalSession::TerminalSession(std::filesystem::path root) : root_(std::move(root)) {}

TerminalSession::~TerminalSession() {
  end();
  if (up_) down();
}

ProgramResult TerminalSession::termsim(const std::vector<std::string>& args) const {
  std::vector<std::string> words{"--root", root_.string()};
  words.insert(words.end(), args.begin(), args.end());
  return run_program(build_bin_path("termsim"), words);
}

ProgramResult TerminalSession::termctl(const std::vector<std::string>& args) const {
  return run_program(build_bin_path("termctl"), args);
}

bool TerminalSession::up(const std::vector<std::string>& options) {
  std::vector<std::string> words{"up"};
  words.insert(words.end(), options.begin(), options.end());
  up_ = true;  // brought down again even after a partial start
  return termsim(words).status == 0;
}

void TerminalSession::down() {
  termsim({"down"});
  up_ = false;
}

bool TerminalSession::start(const std::string& program, const std::string& scale) {
  end();
  program_ = program;
  const std::string path = (root_ / "NANDFlash" / "Quarrow" / (program + ".exe")).string();
  pid_ = spawn_program(path, {},
                       {"TERMINAL_TIME_SCALE=" + scale, "TERMINAL_DEBUG_LOG=" + (root_ / (program + "-debug.log")).string()},
                       (root_ / (program + "-stdout.txt")).string(), false,
                       record_errors_ ? (root_ / (program + "-stderr.txt")).string() : "");
  exited_ = false;
  return pid_ > 0;
}

bool TerminalSession::start_path(const std::string& path, const std::vector<std::string>& env) {
  end();
  program_.clear();
  pid_ = spawn_program(path, {}, env, "", true);
  exited_ = false;
  return pid_ > 0;
}

bool TerminalSession::running() { return pid_ > 0 && !reaped(); }

// waitpid with WNOHANG returns 0 while the child runs; any other result, including an error,
// counts as ended. A normal exit stores its status and anything else stores -1, and exited_ keeps
// waitpid from being asked again about the same pid.
bool TerminalSession::reaped() {
  if (exited_) return true;
  int status = 0;
  pid_t got = waitpid(pid_, &status, WNOHANG);
  if (got == 0) return false;
  exited_ = true;
  exit_code_ = got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

int TerminalSession::wait_exit(std::chrono::seconds limit) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!reaped()) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Clearing pid_ makes a later end do nothing; on timeout pid_ stays, so end still stops the
  // program.
  pid_ = -1;
  return exit_code_;
}

void TerminalSession::end() {
  if (pid_ <= 0) return;
  if (!reaped()) {
    // SIGTERM, then a blocking waitpid until the child is gone, so the pid is reaped before it is
    // cleared.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

bool TerminalSession::wait_window(const std::string& title, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The title must lie between tabs and be followed by "\tvisible", so "Glim" does not match a
  // window titled "Glimmet".
  const std::string listed = "\t" + title + "\tvisible";
  while (termctl({"windows"}).out.find(listed) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // With a started program that has ended, give up early; with no pid only the deadline stops
    // the loop.
    if (pid_ > 0 && !running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool TerminalSession::wait_listed(const std::string& part, std::chrono::seconds limit) const {
  return eventually([&] { return termctl({"windows"}).out.find(part) != std::string::npos; }, limit,
                    std::chrono::milliseconds(50));
}

bool TerminalSession::wait_output(const std::vector<std::string>& args, const std::string& expected,
                                  std::chrono::seconds limit) const {
  return eventually([&] { return termctl(args).out == expected; }, limit, std::chrono::milliseconds(50));
}

std::vector<std::string> TerminalSession::lines(const std::string& program, int id) const {
  return split(termctl({"lines", program, std::to_string(id)}).out, '\n');
}

std::string TerminalSession::screenshot_file(const std::string& program) const {
  const std::string file = (root_ / (program + "-screen.png")).string();
  return termctl({"screenshot", program, file}).status == 0 ? file : std::string();
}

bool TerminalSession::wait_text(const std::string& program, int id, const std::string& text,
                                std::chrono::seconds limit) const {
  // termctl itself waits, with the limit in whole seconds as its timeout; nothing is polled here.
  return termctl({"wait", program, std::to_string(id), text, "--timeout", std::to_string(limit.count())}).status == 0;
}

std::string TerminalSession::text(const std::string& program, int id) const {
  std::string out = termctl({"text", program, std::to_string(id)}).out;
  // Only one trailing newline is removed.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool TerminalSession::click(const std::string& program, int id) const {
  return termctl({"click", program, std::to_string(id)}).status == 0;
}

// After start_path program_ is empty, so these read files named "-debug.log" and the like in the
// root.
std::string TerminalSession::debug_log() const { return file_text(root_ / (program_ + "-debug.log")); }

std::string TerminalSession::program_output() const { return file_text(root_ / (program_ + "-stdout.txt")); }

std::string TerminalSession::program_errors() const { return file_text(root_ / (program_ + "-stderr.txt")); }

}  // namespace testing_support
