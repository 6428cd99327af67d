// scripts/run on the build under test (TERMINAL_BIN), without a display: only the
// ports named change, the hints and the log, one menu per terminal, Ctrl-C, the
// real-hardware recipe, and termsim down ending what the menu started; each
// program's peers and hints, run as printed; its options and their refusals.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "file_text.h"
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

std::string bin_folder() { return fs::path(testing_support::build_bin_path("termsim")).parent_path().string(); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The option table of `termsim up --help`: its lines between the usage and termsim's
// rule for the ports not named.
std::string up_option_table() {
  const std::string help = testing_support::run_program(bin_folder() + "/termsim", {"up", "--help"}).out;
  const size_t start = help.find('\n') + 1, end = help.find("A port not named");
  return end == std::string::npos ? "" : help.substr(start, end - start);
}

const std::string kProgramOption =
    "  --program NAME                 start NAME in place of the menu Quarrow: Quarrow,\n"
    "                                 Omnicheck, Glimmet, Presmor, Tandrel or Vistrel\n"
    "                                 (any case, .exe or not)\n";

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
  std::string output() const { return testing_support::file_text(output_); }
  std::string state(const std::string& line) { return terminal_.state()[line]; }

  // The printed block between "Drive it from another shell:" and "Stop:", pasted as
  // it is into one shell in a folder of its own (which stops at the first failing
  // command). The termctl commands in it, without their comments.
  std::vector<std::string> run_hint_block() {
    const fs::path folder = root_.path() / "hints";
    fs::create_directories(folder);
    std::string block, line;
    std::vector<std::string> termctl_commands;
    std::istringstream lines(output());
    bool in_block = false;
    while (std::getline(lines, line)) {
      if (line == "Drive it from another shell:") {
        in_block = true;
        continue;
      }
      if (!in_block) continue;
      if (line.rfind("  ", 0) != 0) break;
      block += line + "\n";
      std::string command = line.substr(2, line.find("  #") == std::string::npos ? std::string::npos : line.find("  #") - 2);
      command.erase(command.find_last_not_of(' ') + 1);
      if (command.find("/termctl ") != std::string::npos) termctl_commands.push_back(command);
    }
    EXPECT_FALSE(block.empty()) << output();
    const testing_support::ProgramResult r =
        testing_support::run_program("/bin/bash", {"-ec", "cd '" + folder.string() + "'\n" + block});
    EXPECT_EQ(r.status, 0) << "the block:\n" << block << r.out << r.err;
    return termctl_commands;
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
  for (const char* start_up : {"No display", "up to about 8 s"})
    EXPECT_EQ(again.out.find(start_up), std::string::npos) << start_up << " in:\n" << again.out;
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

// The diagnostic suite by any spelling of its name, with loop-back plugs on the
// meter ports: its hints, run as printed, pass the COM2 port test.
TEST_F(ScriptsRun, OmnicheckGetsLoopBackPlugsAndHintsThatWork) {
  start({"--program", "omnicheck.EXE"});
  ASSERT_TRUE(terminal_.wait_window("Omnicheck")) << output();
  EXPECT_EQ(state("COM2"), "uart-loop");
  EXPECT_EQ(state("COM3"), "bt-module");
  EXPECT_EQ(state("COM6"), "uart-loop");
  EXPECT_TRUE(contains(output(), "COM2 and COM6 have loop-back plugs (uart-loop) for the port test")) << output();

  const std::string ctl = bin_folder() + "/termctl";
  const std::vector<std::string> hints = run_hint_block();
  for (const std::string& hint : {ctl + " click Omnicheck 1004", ctl + " wait Omnicheck 1034 '테스트를 시작합니다.'",
                                  ctl + " click Omnicheck 1030", ctl + " wait Omnicheck 1034 '테스트 완료'"})
    EXPECT_NE(std::find(hints.begin(), hints.end(), hint), hints.end()) << hint << " in:\n" << output();
  EXPECT_FALSE(contains(output(), "Omnicheck 1000 ")) << "the disabled batch-test button";

  // OK: the list names the untested COM6 as failed, not COM2.
  ASSERT_EQ(terminal_.termctl({"key", "Omnicheck", "enter"}).status, 0);
  std::string lines;
  testing_support::eventually([&] {
    lines = terminal_.termctl({"lines", "Omnicheck", "1014"}).out;
    return contains(lines, "    혈압계쪽 통신 오류.");
  }, 30s, 20ms);
  EXPECT_TRUE(contains(lines, "    혈압계쪽 통신 오류.")) << lines;
  EXPECT_FALSE(contains(lines, "    혈당계쪽 통신 오류.")) << lines;
}

// An option still names another peer, and the hints say what the port test meets,
// with a plug line for each port that lacks one.
TEST_F(ScriptsRun, OmnicheckTakesAnotherPeerOnAMeterPort) {
  start({"--program", "Omnicheck", "--com6", "and", "--com2", "jnj"});
  ASSERT_TRUE(terminal_.wait_window("Omnicheck")) << output();
  EXPECT_EQ(state("COM2"), "jnj");
  EXPECT_EQ(state("COM6"), "and");
  EXPECT_TRUE(contains(output(), "The port test wants loop-back plugs on COM2 and COM6; they have: COM2 jnj, COM6 and."))
      << output();
  for (const char* port : {"COM2", "COM6"})
    EXPECT_TRUE(contains(output(), std::string("termsim peer ") + port + " uart-loop")) << port << " in:\n" << output();
}

// The camera test's hints name its widgets by object name, and work.
TEST_F(ScriptsRun, VistrelHintsNameItsButtonsAndWork) {
  start({"--program", "VISTREL"});
  ASSERT_TRUE(terminal_.wait_window("Vistrel")) << output();
  testing_support::eventually([&] { return state("cam1_streams") == "1"; }, 30s, 20ms);
  ASSERT_EQ(state("cam1_streams"), "1");

  const std::string ctl = bin_folder() + "/termctl";
  const std::vector<std::string> hints = run_hint_block();
  EXPECT_NE(std::find(hints.begin(), hints.end(), ctl + " click Vistrel pushButton"), hints.end()) << output();
  for (const std::string& hint : hints) EXPECT_FALSE(contains(hint, "Vistrel 1000")) << hint;
  // The camera's commands, not the meters'.
  for (const char* camera : {"termsim camera ", "cam1_frames"}) EXPECT_TRUE(contains(output(), camera)) << camera;
  for (const char* meter : {"gm-switch", "exhaust", "infopia"}) EXPECT_FALSE(contains(output(), meter)) << meter;
  // "Start" starts the picture anew: a second stream.
  testing_support::eventually([&] { return state("cam1_streams") == "2"; }, 30s, 20ms);
  EXPECT_EQ(state("cam1_streams"), "2");
}

// What a program prints goes to the debug log with its debug output, not among
// the hints.
TEST_F(ScriptsRun, AProgramsStandardOutputGoesToTheDebugLog) {
  start({"--program", "Presmor"});
  ASSERT_TRUE(terminal_.wait_window("Presmor")) << output();
  const std::string trace = "AND Send Configuration Command";
  EXPECT_TRUE(testing_support::eventually([&] { return contains(testing_support::file_text(root_.path() / "debug.log"), trace); }, 30s,
                                          20ms))
      << testing_support::file_text(root_.path() / "debug.log");
  EXPECT_FALSE(contains(output(), trace)) << output();
  ASSERT_EQ(kill(-pid_, SIGINT), 0);
  EXPECT_EQ(wait_end(), 0);
  EXPECT_FALSE(contains(output(), trace)) << output();
}

// On a terminal that is up, a refusal names only what was asked for.
TEST_F(ScriptsRun, ARefusalOnATerminalThatIsUpNamesOnlyWhatWasAsked) {
  ASSERT_TRUE(terminal_.up({"--com2", "uart-loop"}));
  testing_support::ProgramResult r =
      testing_support::run_program("/bin/bash", {kScript, "--program", "Vistrel", "--cam1", "absent"}, run_environment());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "CAM1: sim (asked for: absent)")) << r.err;
  EXPECT_TRUE(contains(r.err, "termsim camera absent")) << r.err;
  for (const char* unnamed : {"COM2:", "COM3:", "COM6:"}) EXPECT_FALSE(contains(r.err, unnamed)) << unnamed << " in " << r.err;
  EXPECT_EQ(running(root_.path(), "Vistrel.exe"), 0u);
  EXPECT_EQ(state("COM2"), "uart-loop");
}

// Refused before the terminal comes up: an unknown program lists the programs,
// an unknown option every option, in scripts/run's words, with a close match.
TEST_F(ScriptsRun, UnknownProgramsAndOptionsListTheChoices) {
  const std::string table = up_option_table();
  ASSERT_FALSE(table.empty());
  for (const char* option : {"--no-sd", "--no-usb", "--no-audio"}) ASSERT_TRUE(contains(table, option)) << option;
  const std::string all_options = kProgramOption + table;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {{"--program", "Omnichek"}, 2,
       {"scripts/run: Omnichek is not a program of the suite (did you mean Omnicheck?); the programs: Quarrow "
        "Omnicheck Glimmet Presmor Tandrel Vistrel\n"}},
      {{"--program", "Omnicheck", "--fast"}, 2, {"scripts/run: unknown option --fast; the options are:\n" + all_options}},
      {{"--progam", "omnicheck"}, 2,
       {"scripts/run: unknown option --progam (did you mean --program?); the options are:\n" + all_options}},
      {{"omnicheck"}, 2,
       {"scripts/run: unknown option omnicheck (did you mean --program Omnicheck?); the options are:\n" + all_options}},
      {{"--COM2", "jnj", "--no-sdd"}, 2, {"scripts/run: unknown option --no-sdd (did you mean --no-sd?)"}},
      {{"--com6"}, 2, {"scripts/run: --com6 needs a value"}},
      {{"--help"}, 0,
       {"usage: scripts/run [--program NAME]", all_options,
        "A port not named gets scripts/run's default: the JNJ glucose meter (jnj) on COM2, the\n"
        "Bluetooth module (bt-module) on COM3 and the A&D blood-pressure meter (and) on COM6;\n"
        "for Omnicheck loop-back plugs (uart-loop) on COM2 and COM6.\n",
        "peers (P):\n  silent ", "\n  uart-loop "}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{kScript};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing_support::ProgramResult r = testing_support::run_program("/bin/bash", args, run_environment());
    EXPECT_EQ(r.status, c.status) << c.args.back();
    for (const std::string& part : c.said)
      EXPECT_TRUE(contains(r.out + r.err, part)) << c.args.back() << ": " << part << " in:\n" << r.out << r.err;
    EXPECT_FALSE(contains(r.out + r.err, "termsim:")) << c.args.back() << " speaks as termsim:\n" << r.err;
    EXPECT_NE(terminal_.termsim({"state"}).status, 0) << c.args.back() << " brought the terminal up";
  }
}

// Help and refusals come before any set-up or build: they answer with no build
// named and no tool on the path that a set-up or a build would need.
TEST_F(ScriptsRun, HelpAndRefusalsNeedNoSetUpOrBuild) {
  const fs::path tools = root_.path() / "tools";
  fs::create_directories(tools);
  for (const char* tool : {"bash", "cat", "awk", "sed", "dirname", "printf"}) {
    const testing_support::ProgramResult where = testing_support::run_program("/bin/bash", {"-c", std::string("command -v ") + tool});
    std::string path = where.out.substr(0, where.out.find('\n'));
    if (path.rfind('/', 0) == 0) fs::create_symlink(path, tools / tool);
  }
  const std::vector<std::string> env = testing_support::environment_with(
      {"TERMINAL_BIN=" + (root_.path() / "no-build").string(), "PATH=" + tools.string()});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {{"--help"}, 0, "termsim peers lists them, with their options, once scripts/run has built the suite"},
      {{"--fast"}, 2, "scripts/run: unknown option --fast"},
      {{"--program", "Camera"}, 2, "scripts/run: Camera is not a program of the suite"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{kScript};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing_support::ProgramResult r = testing_support::run_program((tools / "bash").string(), args, env);
    EXPECT_EQ(r.status, c.status) << c.args.front() << ": " << r.out << r.err;
    EXPECT_TRUE(contains(r.out + r.err, c.said)) << c.args.front() << ": " << r.out << r.err;
  }
}

}  // namespace
