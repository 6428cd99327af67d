// Presmor under termsim with each meter on COM6, read and clicked through termctl.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "temp_root.h"

extern char** environ;

namespace {

struct Result {
  int code;
  std::string out;
};

// Runs a built tool with arguments (no shell is involved in the words' meaning:
// each is single-quoted).
Result tool(const std::string& name, const std::vector<std::string>& args) {
  std::string cmd = "'";  // ("'" + path trips a false -Wrestrict at -O3)
  cmd += testing_support::build_bin_path(name) + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  cmd += " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class PresmorEndToEnd : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    termsim({"down"});
  }

  Result termsim(std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", root_.path().string()});
    return tool("termsim", args);
  }
  Result termctl(const std::vector<std::string>& args) { return tool("termctl", args); }

  // Brings the terminal up with `com6` on the port and starts the installed
  // program with its timers at `scale`.
  void start(const std::string& com6, const std::string& scale = "1") {
    Result up = termsim({"up", "--com6", com6});
    ASSERT_EQ(up.code, 0) << up.out;
    std::string path = (root_.path() / "NANDFlash/Quarrow/Presmor.exe").string();
    std::vector<std::string> env_words;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("TERMINAL_TIME_SCALE=", 0) != 0) env_words.push_back(*e);
    env_words.push_back("TERMINAL_TIME_SCALE=" + scale);
    env_words.push_back("TERMINAL_DEBUG_LOG=" + (root_.path() / "debug.log").string());
    std::vector<char*> envp;
    for (auto& w : env_words) envp.push_back(w.data());
    envp.push_back(nullptr);
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (root_.path() / "stdout.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Up once its dialog is listed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (termctl({"windows"}).out.find("Presmor\tvisible") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "Presmor did not come up";
      ASSERT_EQ(waitpid(pid_, nullptr, WNOHANG), 0) << "Presmor ended";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  bool wait_text(const std::string& text) {
    Result r = termctl({"wait", "Presmor", "1000", text, "--timeout", "60"});
    EXPECT_EQ(r.code, 0) << "last text: " << r.out;
    return r.code == 0;
  }

  testing_support::TempRoot root_;
  pid_t pid_ = -1;
};

TEST_F(PresmorEndToEnd, EachMeterConnectsMeasuresAndSeesTheExhaustButton) {
  struct Case {
    const char* peer;
    const char* connected;
    const char* result;
  };
  const Case cases[] = {
      {"and --result 128,84,66", "AND혈압계와 연결 되었습니다.\n시작버튼을 눌러 측정을 시작하세요.",
       "측정완료\n(수축기 : 128, 이완기 : 84, 맥박 : 66)"},
      {"jenex --result 128,84,66", "시작 버튼을 눌러 테스트를 시작하세요.", "이완기 : 84수축기 : 128맥박 : 66 \n측정완료"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    start(c.peer);
    ASSERT_TRUE(wait_text(c.connected));
    ASSERT_EQ(termctl({"click", "Presmor", "1002"}).code, 0);
    ASSERT_TRUE(wait_text(c.result));
    ASSERT_EQ(termsim({"press", "exhaust"}).code, 0);
    ASSERT_TRUE(wait_text("배기버튼이 눌렸습니다."));
    EXPECT_EQ(termsim({"state"}).out.find("bp_connector: on") != std::string::npos, true);
    ASSERT_EQ(termctl({"click", "Presmor", "1003"}).code, 0);
    int status = -1;
    ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(termsim({"state"}).out.find("bp_connector: off"), std::string::npos);
    termsim({"down"});
  }
}

TEST_F(PresmorEndToEnd, SilentMeterEndsInTheFailureText) {
  start("silent", "0.3");
  ASSERT_TRUE(wait_text("혈압계 연결이 되어있지 않습니다.\n실패"));
  // Five A&D frames of 9 bytes and five Jenex frames of 11, nothing more.
  Result traffic = termsim({"traffic", "COM6"});
  size_t bytes = 0;
  for (size_t at = traffic.out.find("program>peer"); at != std::string::npos;
       at = traffic.out.find("program>peer", at + 1)) {
    size_t end = traffic.out.find('\n', at);
    std::string line = traffic.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    bytes += (line.size() - std::string("program>peer").size()) / 3;  // " XX" per byte
  }
  EXPECT_EQ(bytes, 100u) << traffic.out;
}

}  // namespace
