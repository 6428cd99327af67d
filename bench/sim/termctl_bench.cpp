// `termctl text PROG ID` as a person or a script runs it (a new process that finds
// the program and asks it) against one bare request on the same endpoint and
// against the start of /bin/true, taken in turn in one run: medians over many
// calls and their ratios.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kernel/paths.h"
#include "user/automation_client.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 200;
const std::string kBin = TERMINAL_BUILD_BIN_DIR;

pid_t spawn(const std::string& path, std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  char pattern[] = "/tmp/bench-termctl-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  setenv("TERMINAL_ROOT", root.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  kernel::reset_terminal_root();

  // The basic test's stand-in: one window with a button (id 2).
  const pid_t program = spawn(kBin + "/standins/termsim-window", {"Corvane.exe"});
  if (program < 0) return 1;
  std::string endpoint = user::automation::endpoint_path(program), body;
  const auto limit = Clock::now() + std::chrono::seconds(30);
  while (user::automation::request(endpoint, "text\t2", body, 1000) != 0 && Clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

  std::vector<double> tool, bare, floor;
  const std::string termctl = kBin + "/termctl";
  for (int i = 0; i < kCalls; ++i) {
    auto start = Clock::now();
    pid_t pid = spawn(termctl, {"termctl", "text", "Corvane", "2"});
    int status = 0;
    waitpid(pid, &status, 0);
    tool.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "termctl text failed\n");
      break;
    }
    start = Clock::now();
    pid = spawn("/bin/true", {"true"});
    waitpid(pid, &status, 0);
    floor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    start = Clock::now();
    user::automation::request(endpoint, "text\t2", body);
    bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  kill(program, SIGTERM);
  waitpid(program, nullptr, 0);
  fs::remove_all(root);
  if (tool.size() != static_cast<size_t>(kCalls)) return 1;
  const double t = median_ms(tool), b = median_ms(bare), f = median_ms(floor);
  // A process's start alone (/bin/true) is the floor of any tool's call.
  std::printf("termctl text (ms, median of %d): %.3f\nbare round trip (ms, median): %.3f\n"
              "process start, /bin/true (ms, median): %.3f\nratio termctl/bare: %.1f\n"
              "ratio termctl/process start: %.2f (goal: at most 1.5)\n",
              kCalls, t, b, f, t / b, t / f);
  return 0;
}
