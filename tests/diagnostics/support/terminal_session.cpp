/*
 * Runs the terminal simulator and Omnicheck as separate processes for end-to-end tests. run_tool
 * spawns a built tool, collects its standard output through an unlinked temporary file and returns
 * its exit status; termsim adds the session root, and termctl queries windows, lines and
 * screenshots. start() brings the simulator up, sets the time scale and debug-log path that the
 * spawned program inherits, spawns Omnicheck and waits for its main window. The wait functions
 * poll termctl every 50 ms for up to 60 s.
 */
#include "run_program.h"
#include "terminal_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

extern char** environ;

namespace omnicheck_testing {

namespace {

constexpr auto kLimit = std::chrono::seconds(60);

template <class Condition>
bool poll_until(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!condition()) {
    // Unlike the fixture's wait, no final check is made after the deadline.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace

ToolResult run_tool(const std::string& name, std::vector<std::string> args) {
  std::string path = testing_support::build_bin_path(name);
  args.insert(args.begin(), path);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char out_name[] = "/tmp/omnicheck-e2e-out-XXXXXX";
  // mkstemp fills in the XXXXXX suffix and opens the file.
  int out_fd = mkstemp(out_name);
  if (out_fd < 0) return {};
  // Unlinked at once, so the file vanishes when out_fd is closed; the child still writes to it
  // through the dup2 onto its standard output.
  unlink(out_name);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // Passing environ gives the child any TERMINAL_ variables start() has set.
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ToolResult result;
  if (rc == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    char buffer[4096];
    ssize_t n;
    off_t at = 0;
    // Reads with pread from offset 0, since the shared file offset sits at the end after the
    // child's writes.
    while ((n = pread(out_fd, buffer, sizeof buffer, at)) > 0) {
      result.out.append(buffer, static_cast<size_t>(n));
      at += n;
    }
  }
  close(out_fd);
  return result;
}

TerminalSession::~TerminalSession() {
  // WNOHANG returns 0 only while Omnicheck still runs; a program already reaped by wait_exit has
  // pid_ -1 and is not signalled.
  if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // The simulator is taken down even when start() failed part way.
  termsim({"down"});
  unsetenv("TERMINAL_TIME_SCALE");
  unsetenv("TERMINAL_DEBUG_LOG");
}

bool TerminalSession::start(const char* scale, std::vector<std::string> up_options) {
  up_options.insert(up_options.begin(), "up");
  // The options follow "up": {"a"} runs termsim --root <root> up a.
  if (termsim(up_options).status != 0) return false;
  setenv("TERMINAL_TIME_SCALE", scale, 1);
  setenv("TERMINAL_DEBUG_LOG", (root_.path() / "debug.log").c_str(), 1);
  std::string program = (root_.path() / "NANDFlash/Quarrow/Omnicheck.exe").string();
  char* argv[] = {program.data(), nullptr};
  if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // Waits for the main dialog's visible line in `termctl windows` output, with fields separated by
  // tabs.
  return wait_windows("Omnicheck.exe\t#32770\tOmnicheck\tvisible");
}

ToolResult TerminalSession::termsim(std::vector<std::string> args) {
  args.insert(args.begin(), {"--root", root_.path().string()});
  return run_tool("termsim", args);
}

ToolResult TerminalSession::termctl(std::vector<std::string> args) { return run_tool("termctl", args); }

bool TerminalSession::wait_output(const std::vector<std::string>& args, const std::string& expected) {
  return poll_until([&] { return termctl(args).out == expected; });
}

bool TerminalSession::wait_windows(const std::string& part) {
  return poll_until([&] { return termctl({"windows"}).out.find(part) != std::string::npos; });
}

std::vector<std::string> TerminalSession::lines() {
  std::vector<std::string> out;
  std::istringstream in(termctl({"lines", "Omnicheck", "1014"}).out);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

QImage TerminalSession::screenshot() {
  std::string file = (root_.path() / "screen.png").string();
  // A failed screenshot gives a null image, which wait_screen treats as not ready yet.
  if (termctl({"screenshot", "Omnicheck", file}).status != 0) return QImage();
  QImage image;
  image.load(QString::fromStdString(file), "PNG");
  return image;
}

bool TerminalSession::wait_screen(const std::function<bool(const QImage&)>& check) {
  return poll_until([&] {
    QImage image = screenshot();
    return !image.isNull() && check(image);
  });
}

int TerminalSession::wait_exit() {
  int status = -1;
  // -1 when the program was never started or is already reaped; pid_ is cleared so the destructor
  // does not signal it.
  if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned colorref_at(const QImage& image, int x, int y) {
  QRgb c = image.pixel(x, y);
  // Packs the pixel as 0x00BBGGRR: pure red (255,0,0) gives 0xFF, pure blue gives 0xFF0000.
  return static_cast<unsigned>(qRed(c)) | static_cast<unsigned>(qGreen(c)) << 8 |
         static_cast<unsigned>(qBlue(c)) << 16;
}

}  // namespace omnicheck_testing
