// termsim key: each front and volume key reaches a program's window as
// "RMSG_SYSTEM" with SYSMSG_KEYDOWN and the key's code.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "eventually.h"
#include "run_program.h"
#include "terminal_fixture.h"

namespace {

using sim_testing::TerminalTest;

// The sample window program, with its standard output in a file.
class SampleWindow {
 public:
  SampleWindow() : out_(std::filesystem::temp_directory_path() / ("key-window-" + std::to_string(getpid()) + ".txt")) {
    pid_ = testing_support::spawn_program(testing_support::helper_path("sim_termsim_key_window"), {}, {}, out_.string());
  }
  ~SampleWindow() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(out_, ignored);
  }
  // The next line it printed, or "" after 30 s.
  std::string line() {
    std::string l;
    testing_support::eventually([&] {
      std::ifstream in(out_, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(taken_));
      if (!std::getline(in, l) || in.eof()) return false;  // a line only once its newline is written
      taken_ += l.size() + 1;
      return true;
    }, std::chrono::seconds(30), std::chrono::milliseconds(5));
    return l;
  }

 private:
  std::filesystem::path out_;
  size_t taken_ = 0;
  pid_t pid_ = -1;
};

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

TEST_F(TerminalTest, KeyWithNoWindowToTakeItFails) {
  up();
  auto r = termsim({"key", "home"});
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(r.err.empty());
}

}  // namespace
