// A helper executable run as a separate process, with its standard output piped
// back to the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "eventually.h"

namespace testing_support {

class PeerProcess {
 public:
  // Starts TERMINAL_TEST_BIN/<helper> with the arguments; the environment is ours.
  PeerProcess(const std::string& helper, const std::vector<std::string>& args);
  ~PeerProcess();  // kills and reaps a peer still running
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The next line of output, or "" when none came within the limit or the pipe closed.
  std::string read_line(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Waits for the peer to end: its exit status, or -1 after the limit (or when killed).
  int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // SIGKILL, then reap.
  void kill_and_reap();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  bool reaped_ = false;
};

}  // namespace testing_support
