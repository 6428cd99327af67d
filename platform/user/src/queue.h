// Per-thread message queues (internal).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "kernel/spin.h"
#include "kernel/wait_word.h"
#include "winuser.h"

class QAbstractEventDispatcher;
class QTimer;

namespace user {

// A message sent from another thread, waiting for the owning thread.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  std::function<LRESULT()> task;  // run instead of the window procedure when set
  LRESULT result = 0;
  std::atomic<bool> done{false};
  std::shared_ptr<class ThreadQueue> sender;
};

class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
 public:
  using clock = std::chrono::steady_clock;

  explicit ThreadQueue(DWORD thread_id);
  ~ThreadQueue();

  DWORD thread_id() const { return thread_id_; }

  void post(const MSG& msg);
  // Queue a send for the owning thread; false when the queue is shut down. The
  // caller wakes the thread (wake()) once it has left the window lock.
  bool enqueue_send(const std::shared_ptr<SentMessage>& sent);
  // Withdraw a send not yet taken; true when it was still queued.
  bool withdraw_send(const std::shared_ptr<SentMessage>& sent);
  // Complete every queued send to hwnd with 0 (the window is being destroyed).
  void abandon_sends_to(HWND hwnd);
  // Mark a send done and wake its sender.
  static void complete(const std::shared_ptr<SentMessage>& sent, LRESULT result);

  void set_timer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
  bool kill_timer(HWND hwnd, UINT_PTR id);
  // True when proc is the procedure SetTimer registered for (hwnd, id).
  bool is_timer_proc(HWND hwnd, UINT_PTR id, TIMERPROC proc);
  void kill_timers_of(HWND hwnd);
  void remove_messages_of(HWND hwnd);
  void request_paint(HWND hwnd);
  void cancel_paint(HWND hwnd);
  void quit(int code);

  // Handle the sends queued for this thread; true if any ran.
  bool handle_sends();
  // Take the next message by the platform's order (posted, quit, paint, timers).
  bool take(MSG& msg, HWND filter, UINT min, UINT max, bool remove);
  // Block until something arrives for this thread or the deadline passes. Keeps
  // Qt's events processed on the Qt thread.
  void wait(clock::time_point deadline, bool process_qt);
  // Wait for one send of this thread to complete, handling sends to this thread.
  // `spin`: the receiver was awake, so an answer may come sooner than a wake-up.
  bool wait_send(const std::shared_ptr<SentMessage>& sent, clock::time_point deadline, bool spin);
  // False while the owning thread is blocked in wait() (any thread may ask).
  bool awake() const { return !asleep_.load(std::memory_order_relaxed); }
  void wake();
  void shutdown();

  int in_send = 0;  // depth of sent messages being handled

 private:
  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    clock::duration period;
    clock::time_point due;
    TIMERPROC proc;
  };
  bool has_work_locked() const;
  clock::time_point next_timer_locked() const;

  const DWORD thread_id_;
  std::mutex mutex_;
  // Advanced under mutex_ at every change, and at a completed send. Spinning
  // threads read it while others take mutex_: it has a cache line of its own.
  alignas(64) kernel::WaitWord signal_;
  std::deque<MSG> posted_;
  std::deque<std::shared_ptr<SentMessage>> sends_;
  std::vector<Timer> timers_;
  std::set<HWND> paint_;
  bool quit_ = false;
  int quit_code_ = 0;
  bool shut_down_ = false;
  std::atomic<QAbstractEventDispatcher*> dispatcher_{nullptr};
  std::atomic<bool> qt_sleeping_{false};
  std::atomic<bool> asleep_{false};
  clock::time_point wake_armed_ = clock::time_point::max();  // deadline wake_timer_ runs for
  kernel::SpinCredit wait_credit_;  // the owning thread's waits for work
  kernel::SpinCredit send_credit_;  // its waits for the answer to a send
  std::unique_ptr<QTimer> wake_timer_;
};

// The queue of the calling thread, created on first use.
std::shared_ptr<ThreadQueue> current_queue();
std::shared_ptr<ThreadQueue> queue_of_thread(DWORD thread_id);

// Run a task on the thread that owns hwnd, waiting at most timeout_ms (platform
// time); false when the window is gone or the time ran out.
bool run_on_window_thread(HWND hwnd, std::function<LRESULT()> task, DWORD timeout_ms,
                          LRESULT* result);

// The Qt thread: true when a QApplication exists and this is its thread.
bool on_qt_thread();

}  // namespace user
