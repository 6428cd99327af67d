// scripts/run on the build under test (TERMINAL_BIN), without a display: only the
// ports named change, the hints and the log, one menu per terminal, Ctrl-C, the
// real-hardware recipe, and termsim down ending what the menu started.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "run_program.h"
#include "temp_root.h"
#include "terminal_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kScript = std::string(TERMINAL_SOURCE_DIR) + "/scripts/run";

std::vector<std::string> run_environment() {
  return testing_support::environment_with({"TERMINAL_BIN=" + fs::path(testing_support::build_bin_path("termsim")).parent_path().string(),
                                            "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=", "QT_QPA_PLATFORM="});
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Processes running an executable of the root.
std::vector<pid_t> root_processes(const fs::path& root) {
  std::vector<pid_t> found;
  const std::string prefix = fs::canonical(root).string() + "/";
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code ec;
    fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
    if (!ec && exe.string().rfind(prefix, 0) == 0) found.push_back(std::atoi(entry.path().filename().c_str()));
  }
  return found;
}

size_t running(const fs::path& root, const std::string& program) {
  size_t n = 0;
  for (pid_t pid : root_processes(root)) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() == program) ++n;
  }
  return n;
}

class ScriptsRun : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    terminal_.termsim({"down"});
  }

  // scripts/run in a process group of its own (as a shell runs a job), its
  // output and errors to a file.
  void start(std::vector<std::string> args) {
    args.insert(args.begin(), kScript);
    const int pid = testing_support::spawn_job("/bin/bash", args, run_environment(), output_.string());
    ASSERT_GT(pid, 0);
    pid_ = pid;
  }
  // Its exit code once it ends; -1 when it does not end in time.
  int wait_end() {
    int status = 0;
    if (!testing_support::eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 60s, 20ms)) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string output() const { return read_file(output_); }
  std::string state(const std::string& line) {
    std::string out = terminal_.termsim({"state"}).out;
    auto at = out.find("\n" + line + ": ");
    if (at == std::string::npos) return "";
    auto start = at + line.size() + 3;
    return out.substr(start, out.find('\n', start) - start);
  }

  testing_support::TempRoot root_;
  testing_support::TerminalSession terminal_{root_.path()};
  fs::path output_ = root_.path().parent_path() / (root_.path().filename().string() + "-run.txt");
  pid_t pid_ = -1;
};

TEST_F(ScriptsRun, TheMenuWithOnlyTheNamedPortChangedAndTheHints) {
  start({"--com2", "infopia --records 3"});
  ASSERT_TRUE(terminal_.wait_window("Quarrow")) << output();
  EXPECT_EQ(state("COM2"), "infopia --records 3");
  EXPECT_EQ(state("COM3"), "bt-module");
  EXPECT_EQ(state("COM6"), "and");
  const std::string out = output();
  for (const std::string& part : std::vector<std::string>{"No display", "up to about 8 s", "Debug output: " + (root_.path() / "debug.log").string(),
        "export TERMINAL_ROOT=" + root_.path().string(), "termctl controls Quarrow", "termsim press gm-switch",
        "termsim press exhaust", "termsim peer COM2", "termsim peers", "Ctrl-C", "termsim down"})
    EXPECT_NE(out.find(part), std::string::npos) << part << " in:\n" << out;
  EXPECT_EQ(out.find("XDG_RUNTIME_DIR"), std::string::npos) << "Qt warned:\n" << out;

  // A second run starts no second menu and says how to reach the first.
  testing_support::ProgramResult again = testing_support::run_program("/bin/bash", {kScript}, run_environment());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("Quarrow already runs on " + root_.path().string()), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("termctl controls Quarrow"), std::string::npos);
  EXPECT_EQ(running(root_.path(), "Quarrow.exe"), 1u);

  // "X" ends the menu and leaves what it started; termsim down ends that too.
  ASSERT_TRUE(terminal_.click("Quarrow", 1004));
  ASSERT_TRUE(terminal_.wait_window("Corvane"));
  ASSERT_TRUE(terminal_.click("Quarrow", 1003));
  EXPECT_EQ(wait_end(), 0);
  EXPECT_NE(output().find("Quarrow ended (0). The terminal stays up"), std::string::npos) << output();
  EXPECT_EQ(running(root_.path(), "Corvane.exe"), 1u);
  ASSERT_EQ(terminal_.termsim({"down"}).status, 0);
  EXPECT_TRUE(root_processes(root_.path()).empty());
}

// The real-hardware recipe, ended by Ctrl-C: the menu ends, the terminal stays up.
TEST_F(ScriptsRun, AHostTtyOnAPortAndCtrlC) {
  start({"--com2", "/dev/ttyUSB0"});
  ASSERT_TRUE(terminal_.wait_window("Quarrow")) << output();
  EXPECT_EQ(fs::read_symlink(root_.path() / "dev" / "COM2"), "/dev/ttyUSB0");
  EXPECT_EQ(state("COM2"), "/dev/ttyUSB0");
  EXPECT_EQ(state("COM6"), "and");

  ASSERT_EQ(kill(-pid_, SIGINT), 0);
  EXPECT_EQ(wait_end(), 0);
  EXPECT_NE(output().find("Quarrow stopped. The terminal stays up"), std::string::npos) << output();
  EXPECT_EQ(running(root_.path(), "Quarrow.exe"), 0u);
  EXPECT_EQ(terminal_.termsim({"state"}).status, 0);
  ASSERT_EQ(terminal_.termsim({"down"}).status, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_.path() / "dev" / "COM2")));
  EXPECT_TRUE(root_processes(root_.path()).empty());
}

}  // namespace
