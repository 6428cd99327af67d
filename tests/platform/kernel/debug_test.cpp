// The debug channel: texts go out unchanged as UTF-8, to a sink or to the file
// TERMINAL_DEBUG_LOG names, one whole write per call.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "file_text.h"
#include "kernel/debug.h"
#include "temp_root.h"
#include "winbase.h"

namespace {

// Each test gets its own root, and TERMINAL_DEBUG_LOG points at a file inside it. TearDown drops
// both the variable and any sink, so a later test neither writes to a stale path nor calls a sink
// that captured a dead local.
class DebugLog : public testing::Test {
 protected:
  void SetUp() override {
    log_ = root_.path() / "debug.log";
    setenv("TERMINAL_DEBUG_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TERMINAL_DEBUG_LOG");
    kernel::set_debug_sink(nullptr);
  }

  testing_support::TempRoot root_;
  std::filesystem::path log_;
};

TEST_F(DebugLog, SinkReceivesEachTextUnchanged) {
  std::vector<std::string> seen;
  // The sink captures seen by reference, which is why TearDown must clear it before seen goes out
  // of scope.
  kernel::set_debug_sink([&](std::string_view text) { seen.emplace_back(text); });
  NKDbgPrintfW(L"GM Status = %d,\r\n", 1);
  OutputDebugString(L"Serial Port WriteData Failed");
  NKDbgPrintfW(L"%s 실패\r\n", L"하드 디스크");
  // A null text yields nothing: four calls, three texts at the sink.
  OutputDebugString(nullptr);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "GM Status = 1,\r\n");
  EXPECT_EQ(seen[1], "Serial Port WriteData Failed");
  EXPECT_EQ(seen[2], "하드 디스크 실패\r\n");
  EXPECT_FALSE(std::filesystem::exists(log_));  // the sink takes the place of the file
}

TEST_F(DebugLog, FileIsAppendedTo) {
  { std::ofstream(log_) << "earlier\n"; }
  OutputDebugString(L"ScmOpenHandle failed!\r\n");
  NKDbgPrintfW(L"UARTTest] Serial Port Close COM%d:\r\n", 6);
  EXPECT_EQ(testing_support::file_text(log_), "earlier\nScmOpenHandle failed!\r\nUARTTest] Serial Port Close COM6:\r\n");
}

TEST_F(DebugLog, TextsOfTwoThreadsNeverInterleave) {
  const std::wstring a(3000, L'a');
  // Each '비' is three bytes in UTF-8, so a line of b runs to 9000 bytes. A write split into pieces
  // would show up as a mixed line.
  const std::wstring b(3000, L'비');
  constexpr int kLines = 200;
  auto writer = [](const std::wstring& text) {
    for (int i = 0; i < kLines; ++i) NKDbgPrintfW(L"%s\n", text.c_str());
  };
  std::thread first(writer, a);
  std::thread second(writer, b);
  first.join();
  second.join();

  std::istringstream lines(testing_support::file_text(log_));
  const std::string line_a(3000, 'a');
  std::string line_b;
  for (int i = 0; i < 3000; ++i) line_b += "비";
  int count = 0;
  // Each line must be wholly one text. The count also shows that no line was lost or merged.
  for (std::string line; std::getline(lines, line); ++count) ASSERT_TRUE(line == line_a || line == line_b);
  EXPECT_EQ(count, 2 * kLines);
}

}  // namespace
