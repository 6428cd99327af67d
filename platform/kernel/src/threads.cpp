// Threads: detached host threads behind waitable handles.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "futex.h"
#include "kernel/object.h"
#include "winbase.h"

namespace kernel {
namespace {

// The object behind a thread handle is signalled once the routine has returned; word_ is bumped
// both when the id is published and when the thread finishes.
class Thread final : public Object, public Waitable {
 public:
  Thread(LPTHREAD_START_ROUTINE routine, LPVOID parameter) : routine_(routine), parameter_(parameter) {}

  Waitable* waitable() override { return this; }
  bool try_acquire(WaitTicket&) override { return finished_.load(std::memory_order_acquire); }
  std::atomic<uint32_t>* wait_word() override { return &word_; }

  DWORD exit_code() const { return finished_.load(std::memory_order_acquire) ? exit_code_ : STILL_ACTIVE; }
  DWORD id() const { return id_.load(std::memory_order_acquire); }

  // Waits until the new thread has told its id.
  DWORD wait_for_id() {
    for (;;) {
      // The word is read before the id is checked, so a bump between the check and the sleep makes
      // the futex wait return instead of being missed.
      uint32_t seen = word_.load(std::memory_order_seq_cst);
      if (DWORD tid = id()) return tid;
      detail::futex_wait(&word_, seen, clock::steady::time_point::max());
    }
  }

  void run() {
    // The id is published before the routine runs, so CreateThread can return it at once.
    id_.store(static_cast<DWORD>(syscall(SYS_gettid)), std::memory_order_release);
    detail::bump_and_wake(&word_);
    exit_code_ = routine_(parameter_);
    // The exit code is written before the release store, so a reader that sees finished_ also sees
    // the code; single and multi-object waits are then woken.
    finished_.store(true, std::memory_order_release);
    notify_signalled(&word_);
  }

 private:
  LPTHREAD_START_ROUTINE routine_;
  LPVOID parameter_;
  std::atomic<uint32_t> word_{0};
  std::atomic<DWORD> id_{0};
  std::atomic<bool> finished_{false};
  DWORD exit_code_ = 0;
};

void* thread_entry(void* arg) {
  // The running thread holds its object until it ends, whether or not a handle does.
  std::unique_ptr<std::shared_ptr<Thread>> self(static_cast<std::shared_ptr<Thread>*>(arg));
  (*self)->run();
  return nullptr;
}

}  // namespace
}  // namespace kernel

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (dwCreationFlags & CREATE_SUSPENDED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto thread = std::make_shared<kernel::Thread>(lpStartAddress, lpParameter);
  auto arg = std::make_unique<std::shared_ptr<kernel::Thread>>(thread);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Detached, so the host thread is never joined.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t host;
  int r = pthread_create(&host, &attr, kernel::thread_entry, arg.get());
  pthread_attr_destroy(&attr);
  if (r != 0) {
    // Every pthread_create failure is reported as lack of memory.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  arg.release();  // the new thread owns it now
  // Blocks until the new thread has published its id, so the id is known before the handle is
  // returned.
  DWORD id = thread->wait_for_id();
  if (lpThreadId) *lpThreadId = id;
  return kernel::insert_handle(std::move(thread));
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto thread = kernel::lookup_as<kernel::Thread>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = thread->exit_code();
  return TRUE;
}

namespace {

// The id is asked of the kernel once per thread; a forked child asks again.
thread_local DWORD tl_thread_id = 0;
// Registered during static initialisation. In a forked child only the forking thread exists, and
// its cached id is cleared there.
const bool reset_after_fork = (pthread_atfork(nullptr, nullptr, [] { tl_thread_id = 0; }), true);

}  // namespace

DWORD GetCurrentThreadId() {
  (void)reset_after_fork;
  if (tl_thread_id == 0) tl_thread_id = static_cast<DWORD>(syscall(SYS_gettid));
  return tl_thread_id;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
