// Glimmet under termsim with each meter on COM2: a press of the slot switch brings
// the family's result text, a silent port the failure text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "temp_root.h"

extern char** environ;

namespace {

struct Result {
  int status = -1;
  std::string out;
};

// Runs a built tool with its arguments (no shell) and collects standard output
// through a file: termsim's daemon keeps a pipe open, a file it cannot hold up.
Result run_tool(const std::string& name, std::vector<std::string> args) {
  std::string path = testing_support::build_bin_path(name);
  args.insert(args.begin(), path);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char out_name[] = "/tmp/glimmet-e2e-out-XXXXXX";
  int out_fd = mkstemp(out_name);
  if (out_fd < 0) return {};
  unlink(out_name);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Result result;
  if (rc == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    char buffer[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = pread(out_fd, buffer, sizeof buffer, at)) > 0) {
      result.out.append(buffer, static_cast<size_t>(n));
      at += n;
    }
  }
  close(out_fd);
  return result;
}

struct Case {
  const char* name;
  const char* com2;
  const char* text;
};

const Case kCases[] = {
    {"infopia", "infopia",
     "인포피아 혈당계 테스트가 완료되었습니다.\n(date = 2011-8-12 9:30:00 Gluco = 105)"},
    {"infopia_no_records", "infopia --records 0", "인포피아 혈당계 테스트가 완료되었습니다.\n(측정값이 없습니다)"},
    {"jnj", "jnj", "JNJ 혈당계와 테스트가 완료되었습니다."},
    {"silent", "silent", "혈당계와 연결상태를 확인하신 후 \n재시도하시기 바랍니다.\n테스트 실패"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class GlimmetEndToEnd : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { setenv("TERMINAL_TIME_SCALE", "0.5", 1); }
  void TearDown() override {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    termsim({"down"});
    unsetenv("TERMINAL_TIME_SCALE");
  }
  Result termsim(std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", root_.path().string()});
    return run_tool("termsim", args);
  }
  bool wait_window() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (run_tool("termctl", {"windows"}).out.find("Glimmet\tvisible") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  testing_support::TempRoot root_;
  pid_t pid_ = -1;
};

TEST_P(GlimmetEndToEnd, SwitchPressBringsTheFamilysText) {
  const Case& c = GetParam();
  ASSERT_EQ(termsim({"up", "--com2", c.com2}).status, 0);
  std::string program = (root_.path() / "NANDFlash/Quarrow/Glimmet.exe").string();
  char* argv[] = {program.data(), nullptr};
  ASSERT_EQ(posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ), 0);
  ASSERT_TRUE(wait_window());
  ASSERT_EQ(termsim({"press", "gm-switch"}).status, 0);
  Result waited = run_tool("termctl", {"wait", "Glimmet", "1000", c.text, "--timeout", "90"});
  EXPECT_EQ(waited.status, 0) << run_tool("termctl", {"text", "Glimmet", "1000"}).out;
  // X ends the program.
  EXPECT_EQ(run_tool("termctl", {"click", "Glimmet", "1001"}).status, 0);
  int status = -1;
  EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

INSTANTIATE_TEST_SUITE_P(Peers, GlimmetEndToEnd, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
