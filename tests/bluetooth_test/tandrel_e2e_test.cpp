// Tandrel under termsim with the module peer, driven through termctl like an
// operator: each button in turn, then what the labels read.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_root.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string out;
};

std::string quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Result run(const std::string& tool, const std::vector<std::string>& args) {
  std::string command = quoted(testing_support::build_bin_path(tool));
  for (const auto& a : args) {
    command += ' ';  // (" " + quoted(a) trips a false -Wrestrict at -O3)
    command += quoted(a);
  }
  command += " 2>&1";
  Result r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) r.out.append(buffer, n);
  int status = pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const std::vector<int> kLabels{1006, 1007, 1008, 1009, 1010, 1011, 1015};

class TandrelEndToEnd : public ::testing::Test {
 protected:
  ~TandrelEndToEnd() override {
    if (process_) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
      WaitForSingleObject(process_, 30000);
      CloseHandle(process_);
    }
    run("termsim", {"--root", root_.path().string(), "down"});
    unsetenv("TERMINAL_DEBUG_LOG");
  }

  void start(const std::string& peer) {
    Result up = run("termsim", {"--root", root_.path().string(), "up", "--com3", peer});
    ASSERT_EQ(up.code, 0) << up.out;
    setenv("TERMINAL_DEBUG_LOG", log_.c_str(), 1);
    PROCESS_INFORMATION pi{};
    STARTUPINFO si{};
    si.cb = sizeof si;
    ASSERT_TRUE(CreateProcess(L"\\NANDFlash\\Quarrow\\Tandrel.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &si, &pi))
        << GetLastError();
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    // termctl finds no program until its window is up.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (run("termctl", {"text", "Tandrel", "1006"}).code != 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "Tandrel did not come up";
      ASSERT_EQ(WaitForSingleObject(process_, 50), WAIT_TIMEOUT) << "Tandrel ended";
    }
    ASSERT_EQ(label(1006), "-----");
  }

  bool wait_label(int id, const std::string& text) {
    return run("termctl", {"wait", "Tandrel", std::to_string(id), text, "--timeout", "30"}).code == 0;
  }
  std::string label(int id) {
    std::string out = run("termctl", {"text", "Tandrel", std::to_string(id)}).out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  void click(int id) {
    Result r = run("termctl", {"click", "Tandrel", std::to_string(id)});
    EXPECT_EQ(r.code, 0) << id << ": " << r.out;
  }
  // Clicks each button; waits for the label each one confirms unless skipped.
  void clicks(const std::vector<std::pair<int, int>>& steps, int skip = 0) {
    for (auto [button, status] : steps) {
      click(button);
      if (status && status != skip) {
        EXPECT_TRUE(wait_label(status, "OK")) << "label " << status;
      }
    }
  }
  std::string debug_log() {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void exit_program() {
    click(1005);
    EXPECT_EQ(WaitForSingleObject(process_, 30000), WAIT_OBJECT_0);
  }

  testing_support::TempRoot root_;
  std::string log_ = (root_.path() / "tandrel-debug.log").string();
  HANDLE process_ = nullptr;
};

TEST_F(TandrelEndToEnd, EverySettingReadsOkInTurn) {
  for (const char* peer : {"bt-module", "bt-module --noise"}) {
    SCOPED_TRACE(peer);
    start(peer);
    clicks({{1000, 1006}, {1001, 0}, {1002, 1008}, {1003, 1009}, {1004, 1010}, {1012, 1011}, {1014, 1015},
            {1013, 1007}});
    for (int id : kLabels) EXPECT_EQ(label(id), "OK") << id;
    exit_program();
    EXPECT_NE(debug_log().find("Send data = "), std::string::npos);
    EXPECT_EQ(debug_log().find("6917"), std::string::npos);
    CloseHandle(process_);
    process_ = nullptr;
    run("termsim", {"--root", root_.path().string(), "down"});
  }
}

TEST_F(TandrelEndToEnd, ARejectedSettingKeepsItsDashes) {
  const std::vector<std::pair<const char*, int>> cases{{"mux", 1007}, {"hdp", 1008},  {"ssp", 1009},
                                                       {"auth", 1010}, {"name", 1011}, {"config", 1015}};
  for (auto [name, rejected] : cases) {
    SCOPED_TRACE(name);
    start(std::string("bt-module --reject ") + name);
    clicks({{1000, 1006}, {1001, 0}, {1002, 1008}, {1003, 1009}, {1004, 1010}, {1012, 1011}, {1014, 1015},
            {1013, 1007}},
           rejected);
    if (rejected == 1007) {
      // Nothing on the screen tells that the listing was taken: a second reset's
      // READY frame, traced once taken, comes after it.
      click(1000);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (count(debug_log(), "--receiveList = READY.") < 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << debug_log();
        ASSERT_EQ(WaitForSingleObject(process_, 20), WAIT_TIMEOUT);
      }
    }
    for (int id : kLabels) EXPECT_EQ(label(id), id == rejected ? "-----" : "OK") << id;
    exit_program();
    CloseHandle(process_);
    process_ = nullptr;
    run("termsim", {"--root", root_.path().string(), "down"});
  }
}

}  // namespace
