// A process that handles of this process name: its pidfd, its end and exit
// code. All handles of one process share one state; a child of ours is reaped
// here, so that it never stays a zombie once its last handle is closed.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>

#include "kernel/object.h"
#include "unique_fd.h"

namespace kernel::detail {

class ProcessState {
 public:
  // A child just started; registers it so that OpenProcess finds it.
  static std::shared_ptr<ProcessState> adopt_child(pid_t pid, UniqueFd pidfd);
  // Any process: the shared state when a handle already names it, else a new
  // one. Null with the last error set when there is no such process.
  static std::shared_ptr<ProcessState> open(pid_t pid);

  ProcessState(pid_t pid, UniqueFd pidfd, bool child);
  ~ProcessState();
  ProcessState(const ProcessState&) = delete;
  ProcessState& operator=(const ProcessState&) = delete;

  pid_t pid() const { return pid_; }
  int pidfd() const { return pidfd_.get(); }
  bool child() const { return child_; }
  bool ended();
  DWORD exit_code();  // STILL_ACTIVE while it runs
  BOOL terminate(DWORD exit_code);

 private:
  bool ended_locked();

  const pid_t pid_;
  UniqueFd pidfd_;
  const bool child_;
  std::mutex mutex_;
  bool ended_ = false;
  bool killed_ = false;  // ended by a signal
  int signal_ = 0;
  DWORD status_ = 0;     // exit status when not killed
  std::optional<DWORD> terminate_code_;
};

// The object behind a process handle and behind the thread handle of
// CreateProcess; both are signalled when the process ends.
class ProcessObject : public Object, public Waitable {
 public:
  explicit ProcessObject(std::shared_ptr<ProcessState> state) : state_(std::move(state)) {}

  Waitable* waitable() override { return this; }
  bool try_acquire(WaitTicket&) override { return state_->ended(); }
  std::atomic<uint32_t>* wait_word() override { return nullptr; }
  int poll_fd() override { return state_->pidfd(); }

  ProcessState& state() { return *state_; }

 private:
  std::shared_ptr<ProcessState> state_;
};

}  // namespace kernel::detail
