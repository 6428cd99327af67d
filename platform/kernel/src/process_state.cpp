// Process states: ends seen through the pidfd, children reaped with waitid.
#include "process_state.h"

#include <poll.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <unordered_map>

#include "kernel/host_error.h"
#include "no_destroy.h"
#include "proc_info.h"
#include "winbase.h"

namespace kernel::detail {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<pid_t, std::weak_ptr<ProcessState>> states;
};

Registry& registry() {
  static NoDestroy<Registry> instance;
  return instance.get();
}

bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, timeout_ms);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

// Reap a child that still runs once it ends, without anyone waiting for it.
void reap_later(UniqueFd pidfd) {
  std::thread([fd = std::move(pidfd)] {
    siginfo_t info{};
    while (::waitid(P_PIDFD, static_cast<id_t>(fd.get()), &info, WEXITED) != 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

ProcessState::ProcessState(pid_t pid, UniqueFd pidfd, bool child)
    : pid_(pid), pidfd_(std::move(pidfd)), child_(child) {}

ProcessState::~ProcessState() {
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.states.find(pid_);
    if (it != r.states.end() && it->second.expired()) r.states.erase(it);
  }
  if (child_ && !ended_locked()) reap_later(std::move(pidfd_));
}

std::shared_ptr<ProcessState> ProcessState::adopt_child(pid_t pid, UniqueFd pidfd) {
  auto state = std::make_shared<ProcessState>(pid, std::move(pidfd), true);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.states[pid] = state;
  return state;
}

std::shared_ptr<ProcessState> ProcessState::open(pid_t pid) {
  Registry& r = registry();
  // Dropped after the lock: the last reference to a state unregisters it.
  std::shared_ptr<ProcessState> known;
  std::lock_guard lock(r.mutex);
  auto it = r.states.find(pid);
  if (it != r.states.end()) {
    // A child's pid is ours until it is reaped; another process's pid may be
    // reused once it has ended, so an ended state is not shared.
    known = it->second.lock();
    if (known && (known->child_ || !known->ended())) return known;
  }
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<ProcessState>(pid, std::move(pidfd), false);
  r.states[pid] = state;
  return state;
}

bool ProcessState::ended() {
  std::lock_guard lock(mutex_);
  return ended_locked();
}

bool ProcessState::ended_locked() {
  if (ended_) return true;
  if (!pidfd_) return false;
  if (child_) {
    siginfo_t info{};
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG) == 0) {
      if (info.si_pid == 0) return false;  // still running
      ended_ = true;
      killed_ = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
      if (killed_)
        signal_ = info.si_status;
      else
        status_ = static_cast<DWORD>(info.si_status);
      return true;
    }
    // Reaped by someone else (ECHILD): only the pidfd can tell the end.
  }
  if (!readable(pidfd_.get(), 0)) return false;
  ended_ = true;
  // The exit status of another process's child is known while it is a zombie.
  if (auto stat = read_proc_stat(pid_); stat && stat->state == 'Z') {
    killed_ = WIFSIGNALED(stat->exit_code);
    if (killed_)
      signal_ = WTERMSIG(stat->exit_code);
    else
      status_ = static_cast<DWORD>(WEXITSTATUS(stat->exit_code));
  } else if (terminate_code_) {
    killed_ = true;
    signal_ = SIGKILL;
  }
  return true;
}

DWORD ProcessState::exit_code() {
  std::lock_guard lock(mutex_);
  if (!ended_locked()) return STILL_ACTIVE;
  if (!killed_) return status_;
  if (signal_ == SIGKILL && terminate_code_) return *terminate_code_;
  return 1;
}

BOOL ProcessState::terminate(DWORD exit_code) {
  {
    std::lock_guard lock(mutex_);
    if (ended_locked()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) != 0) {
      SetLastError(errno == ESRCH ? ERROR_ACCESS_DENIED : error_from_errno(errno));
      return FALSE;
    }
    if (!terminate_code_) terminate_code_ = exit_code;
  }
  // Let the end become visible before the caller looks again; bounded, since a
  // process in an uninterruptible sleep dies only when it wakes.
  readable(pidfd_.get(), 1000);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace kernel::detail
