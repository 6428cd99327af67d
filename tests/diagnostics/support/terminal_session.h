// A simulated terminal brought up by termsim on a fresh root with the built
// Omnicheck started on it, driven through termctl and termsim as an operator would.
#pragma once

#include <sys/types.h>

#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_root.h"

namespace omnicheck_testing {

struct ToolResult {
  int status = -1;
  std::string out;
};

// Runs a built tool with its arguments (no shell); standard output through a file,
// which termsim's daemon cannot hold open.
ToolResult run_tool(const std::string& name, std::vector<std::string> args);

class TerminalSession : public ::testing::Test {
 protected:
  ~TerminalSession() override;

  // termsim up (with options), then Omnicheck at the time scale; false if its
  // window did not come up.
  bool start(const char* scale = "1", std::vector<std::string> up_options = {});
  ToolResult termsim(std::vector<std::string> args);
  ToolResult termctl(std::vector<std::string> args);
  // Polls `termctl ARGS` until its output is `expected`.
  bool wait_output(const std::vector<std::string>& args, const std::string& expected);
  // Polls `termctl windows` until a line holds `part`.
  bool wait_windows(const std::string& part);
  std::vector<std::string> lines();  // the result list 1014
  QImage screenshot();
  // Polls screenshots until one passes the check.
  bool wait_screen(const std::function<bool(const QImage&)>& check);
  // Waits for the program's end; its exit status.
  int wait_exit();

  testing_support::TempRoot root_;
  pid_t pid_ = -1;
};

// A pixel as 0x00BBGGRR.
unsigned colorref_at(const QImage& image, int x, int y);

}  // namespace omnicheck_testing
