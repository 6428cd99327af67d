// Sending, posting, retrieving and dispatching messages; timers.
#include <QCoreApplication>

#include <atomic>

#include "controls.h"
#include "kernel/clock.h"
#include "queue.h"
#include "user/window.h"
#include "winbase.h"

namespace user {

// The procedure is read under the window lock but called after the lock is released, so it can
// send, post or destroy windows itself; a missing window or null procedure gives 0.
LRESULT call_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

namespace {

// done means a result was produced; missing means no such window; gone means a window being
// destroyed or a queue refusing the send; timed_out means a send withdrawn unhandled.
enum class SendOutcome { done, missing, gone, timed_out };

// A send to a window of this process, found with one look into the window table:
// a window of the calling thread has its procedure called (or the task run); for
// one of another thread the message is queued under the window lock, so that it
// cannot slip past the window's destruction, and that thread is woken after the
// lock is left.
SendOutcome send_to(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                    std::function<LRESULT()> task, DWORD timeout_ms, LRESULT* result) {
  const DWORD caller = GetCurrentThreadId();
  std::shared_ptr<SentMessage> sent;
  std::shared_ptr<ThreadQueue> target;
  {
    std::lock_guard lock(window_lock());
    Window* w = find_window(hwnd);
    if (!w) return SendOutcome::missing;
    if (w->thread_id != caller) {
      if (w->destroying) return SendOutcome::gone;
      sent = std::make_shared<SentMessage>();
      sent->hwnd = hwnd;
      sent->message = message;
      sent->wparam = wparam;
      sent->lparam = lparam;
      sent->task = std::move(task);
      sent->sender = current_queue();
      target = w->queue;
      if (!target->enqueue_send(sent)) return SendOutcome::gone;
    }
  }
  // No target queue means the window belongs to the calling thread, so the call runs inline with
  // no queueing and no time-out.
  if (!target) {
    *result = task ? task() : call_window_proc(hwnd, message, wparam, lparam);
    return SendOutcome::done;
  }
  // Whether the target was awake is read before waking it and is passed to the wait.
  const bool awake = target->awake();
  target->wake();
  auto deadline = timeout_ms == INFINITE ? ThreadQueue::clock::time_point::max()
                                         : kernel::clock::deadline(timeout_ms);
  if (!sent->sender->wait_send(sent, deadline, awake)) {
    // A time-out means the message was not handled: one that is being handled
    // already is waited for, so that a sender may safely send it again.
    if (target->withdraw_send(sent)) return SendOutcome::timed_out;
    // The withdrawal failed, so the other thread has taken the message; the sender waits without
    // limit for its result.
    sent->sender->wait_send(sent, ThreadQueue::clock::time_point::max(), true);
  }
  *result = sent->result;
  return SendOutcome::done;
}

// Ids for thread timers created with id 0, shared by every thread of the process.
std::atomic<UINT_PTR> next_thread_timer{0x7F00};

}  // namespace

bool run_on_window_thread(HWND hwnd, std::function<LRESULT()> task, DWORD timeout_ms,
                          LRESULT* result) {
  LRESULT value = 0;
  // The task runs on the window's thread through the send path with message 0; any outcome but
  // done returns false and leaves result untouched.
  if (send_to(hwnd, 0, 0, 0, std::move(task), timeout_ms, &value) != SendOutcome::done) return false;
  if (result) *result = value;
  return true;
}

}  // namespace user

using namespace user;

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (is_foreign(hwnd)) {
    LRESULT result = 0;
    // A failed foreign send returns 0, the same as a handler returning 0; route_foreign has
    // already set the last error.
    route_foreign(hwnd, message, wparam, lparam, true, &result);
    return result;
  }
  LRESULT result = 0;
  // Only a missing window sets an error here; a window being destroyed also returns 0, but without
  // one.
  if (send_to(hwnd, message, wparam, lparam, nullptr, INFINITE, &result) == SendOutcome::missing)
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return result;
}

LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT,
                           UINT timeout, PDWORD_PTR out) {
  // out is cleared first, so every failing path leaves it 0.
  if (out) *out = 0;
  if (is_foreign(hwnd)) {
    LRESULT result = 0;
    bool ok = route_foreign(hwnd, message, wparam, lparam, true, &result);
    if (out) *out = static_cast<DWORD_PTR>(result);
    return ok ? 1 : 0;
  }
  LRESULT result = 0;
  switch (send_to(hwnd, message, wparam, lparam, nullptr, timeout, &result)) {
    case SendOutcome::done:
      if (out) *out = static_cast<DWORD_PTR>(result);
      return 1;
    case SendOutcome::timed_out:
      SetLastError(ERROR_TIMEOUT);
      return 0;
    case SendOutcome::missing:
    case SendOutcome::gone:
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
  }
  return 0;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (is_foreign(hwnd)) return route_foreign(hwnd, message, wparam, lparam, false, nullptr) ? TRUE : FALSE;
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wparam;
  msg.lParam = lparam;
  msg.time = GetTickCount();
  // A null window posts a thread message to the caller's own queue.
  if (!hwnd) {
    current_queue()->post(msg);
    return TRUE;
  }
  // Posting under the window lock keeps the message from landing in a queue after the window is
  // destroyed.
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  if (!w || w->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->queue->post(msg);
  return TRUE;
}

BOOL PostThreadMessage(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  auto queue = queue_of_thread(thread_id);
  if (!queue) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MSG msg{};
  msg.message = message;
  msg.wParam = wparam;
  msg.lParam = lparam;
  msg.time = GetTickCount();
  queue->post(msg);
  return TRUE;
}

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT min, UINT max) {
  auto queue = current_queue();
  for (;;) {
    queue->handle_sends();
    // Sends from other threads are handled before each look at the queue; WM_QUIT ends the loop by
    // returning FALSE, and any other message returns TRUE.
    if (queue->take(*msg, hwnd, min, max, true)) return msg->message != WM_QUIT;
    queue->wait(ThreadQueue::clock::time_point::max(), true);
  }
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove) {
  auto queue = current_queue();
  // On the Qt thread, pending Qt events are processed first, so the interface keeps updating while
  // a program polls.
  if (on_qt_thread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  queue->handle_sends();
  return queue->take(*msg, hwnd, min, max, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  auto queue = current_queue();
  queue->handle_sends();
  queue->wait(ThreadQueue::clock::time_point::max(), true);
  return TRUE;
}

// No character messages are made from key messages.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a procedure this thread registered is called; a posted lParam is a number.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    if (current_queue()->is_timer_proc(msg->hwnd, msg->wParam, proc)) {
      proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
      return 0;
    }
  }
  // A message with no window, such as a thread message, is dropped here.
  if (!msg->hwnd) return 0;
  return call_window_proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int code) { current_queue()->quit(code); }

BOOL InSendMessage() { return current_queue()->in_send > 0 ? TRUE : FALSE; }

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (!hwnd) {
    // Thread timers without an id get the next counter value; a given id is used as is.
    UINT_PTR thread_id = id ? id : next_thread_timer++;
    current_queue()->set_timer(nullptr, thread_id, elapse, proc);
    return thread_id;
  }
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  if (!w || w->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  w->queue->set_timer(hwnd, id, elapse, proc);
  // A window timer asked for with id 0 is reported as 1, though set_timer received 0.
  return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  // Thread timers are killed only on the calling thread's queue.
  if (!hwnd) return current_queue()->kill_timer(nullptr, id) ? TRUE : FALSE;
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  if (!w) return FALSE;
  // A window's timer is removed from the queue of the window's thread, whichever thread calls.
  return w->queue->kill_timer(hwnd, id) ? TRUE : FALSE;
}
