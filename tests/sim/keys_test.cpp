// termsim key: each front and volume key reaches a program's window as
// "RMSG_SYSTEM" with SYSMSG_KEYDOWN and the key's code.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "run_program.h"
#include "terminal_fixture.h"

// Declared for posix_spawn, so the window program inherits the test's environment.
extern char** environ;

namespace {

using sim_testing::TerminalTest;

// The sample window program, with its standard output on a pipe.
class SampleWindow {
 public:
  // The pipe is close-on-exec, so only the copy made by dup2 onto the child's standard output
  // survives the spawn; if spawning fails, pid_ is -1 and line() soon sees end of file.
  SampleWindow() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::string path = testing_support::helper_path("sim_key_window");
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that once the child exits, read returns 0 and line() gives
    // "" at once instead of waiting out the deadline.
    close(out[1]);
    fd_ = out[0];
  }
  // SIGTERM then waitpid, so the child is reaped before the read end closes.
  ~SampleWindow() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  // The next line it printed, or "" after 30 s.
  std::string line() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[256];
      ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, size_t(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

// The window prints "ready" once it can take keys, then one line per message; each key's expected
// line is compared as text in the order the keys are sent.
TEST_F(TerminalTest, EachKeyReachesTheWindowAsSystemMessage) {
  up();
  SampleWindow window;
  ASSERT_EQ(window.line(), "ready");
  const std::pair<const char*, const char*> keys[] = {
      {"home", "0x65 0x20000"},      {"call", "0x65 0x30000"},      {"measure", "0x65 0x50000"},
      {"emergency", "0x65 0x40000"}, {"volume-up", "0x65 0x60000"}, {"volume-down", "0x65 0x80000"},
  };
  for (const auto& [key, seen] : keys) {
    auto r = termsim({"key", key});
    ASSERT_EQ(r.status, 0) << key << ": " << r.err;
    EXPECT_EQ(window.line(), seen) << key;
  }
}

// With no window running, the key command must fail and say why.
TEST_F(TerminalTest, KeyWithNoWindowToTakeItFails) {
  up();
  auto r = termsim({"key", "home"});
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(r.err.empty());
}

}  // namespace
