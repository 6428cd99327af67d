/*
 * Runs a helper with its standard output on a pipe and reads it back line by line. Bytes past a
 * newline wait in pending_ for the next read_line. wait_exit and kill_and_reap set reaped_ once
 * the child is collected, so no later call or the destructor waits on the pid again.
 */
#include "peer_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "run_program.h"

namespace testing_support {

PeerProcess::PeerProcess(const std::string& helper, const std::vector<std::string>& args) {
  pid_ = spawn_piped(helper_path(helper), args, out_);
}

PeerProcess::~PeerProcess() {
  if (pid_ > 0 && !reaped_) kill_and_reap();
  if (out_ >= 0) close(out_);
}

std::string PeerProcess::read_line(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // A line already buffered is returned, without its newline, before the pipe is touched.
    size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // No pipe or no time left gives ""; bytes of an unfinished line stay in pending_ for a later
    // call.
    if (out_ < 0 || left.count() <= 0) return "";
    pollfd p{out_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return "";
    char buffer[256];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return "";
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

int PeerProcess::wait_exit(std::chrono::milliseconds limit) {
  if (pid_ <= 0 || reaped_) return -1;
  int status = 0;
  // WNOHANG keeps each look from blocking, so eventually can give up at the limit.
  bool done = eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
  if (!done) return -1;
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void PeerProcess::kill_and_reap() {
  if (pid_ <= 0 || reaped_) return;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
  }
  reaped_ = true;
}

}  // namespace testing_support
