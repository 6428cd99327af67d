// Per-thread message queues: posted messages, sends from other threads, timers,
// paint requests and quit; waiting keeps Qt's events processed on the Qt thread.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <sched.h>

#include <algorithm>
#include <map>

#include "kernel/clock.h"
#include "queue.h"
#include "kernel/spin.h"
#include "user/window.h"
#include "winbase.h"

namespace user {

namespace {

// Allocated once and never destroyed, so QueueHolder destructors that run late at exit can still
// lock it.
std::mutex& registry_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<DWORD, std::weak_ptr<ThreadQueue>>& registry() {
  static auto* r = new std::map<DWORD, std::weak_ptr<ThreadQueue>>;
  return *r;
}

// Owns the thread's queue. At thread exit it shuts the queue down, which completes pending sends
// with 0, and removes the registry entry so queue_of_thread no longer finds it.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    queue->shutdown();
    std::lock_guard lock(registry_mutex());
    registry().erase(queue->thread_id());
  }
};
thread_local QueueHolder tl_holder;

// A null filter matches any window. min and max both 0 match any message; otherwise the range is
// inclusive, so min=WM_KEYDOWN, max=WM_KEYUP admits both.
bool matches(const MSG& msg, HWND filter, UINT min, UINT max) {
  if (filter && msg.hwnd != filter) return false;
  if (min == 0 && max == 0) return true;
  return msg.message >= min && msg.message <= max;
}

ThreadQueue::clock::time_point now() { return ThreadQueue::clock::now(); }

// Spins until ready() or the deadline, while the thread's credit allows it.
template <class Ready>
bool spin_until(kernel::SpinCredit& credit, Ready ready, ThreadQueue::clock::time_point deadline) {
  const auto spin = kernel::spin_time();
  // With no spin time configured, or no credit left, ready() is checked once and the result
  // returned at once.
  if (spin == ThreadQueue::clock::duration::zero() || !credit.worth_spinning()) return ready();
  // Spinning stops at whichever comes first: the caller's deadline or now plus the spin time.
  const auto end = std::min(deadline, now() + spin);
  do {
    if (ready()) {
      // Each hit or miss is reported to the credit, which decides whether later waits spin at all.
      credit.spun(true);
      return true;
    }
    __builtin_ia32_pause();
  } while (now() < end);
  credit.spun(false);
  return ready();
}

// Yields the processor a few times while ready() is false.
template <class Ready>
bool yield_until(Ready ready) {
  constexpr int kYields = 4;
  for (int i = 0; i < kYields; ++i) {
    if (ready()) return true;
    sched_yield();
  }
  // After four yields, the answer is one final check of ready().
  return ready();
}

}  // namespace

bool on_qt_thread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

std::shared_ptr<ThreadQueue> current_queue() {
  // The first call on a thread creates its queue and registers it by thread id. The registry holds
  // only a weak reference, so the thread-local holder alone decides the lifetime.
  if (!tl_holder.queue) {
    tl_holder.queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
    std::lock_guard lock(registry_mutex());
    registry()[tl_holder.queue->thread_id()] = tl_holder.queue;
  }
  return tl_holder.queue;
}

std::shared_ptr<ThreadQueue> queue_of_thread(DWORD thread_id) {
  std::lock_guard lock(registry_mutex());
  auto it = registry().find(thread_id);
  // An expired entry locks to null, the same answer as for an unknown thread.
  return it == registry().end() ? nullptr : it->second.lock();
}

ThreadQueue::ThreadQueue(DWORD thread_id) : thread_id_(thread_id) {}

ThreadQueue::~ThreadQueue() = default;

void ThreadQueue::wake() {
  // Called after signal_ was advanced, outside mutex_. The Qt dispatcher is woken
  // only while it sleeps: the Qt thread marks its sleep, then looks at signal_.
  signal_.wake();
  // wait() sets qt_sleeping_ before it rechecks signal_. So either the waiter sees the advanced
  // signal, or this thread sees it sleeping and wakes the dispatcher.
  if (qt_sleeping_.load()) {
    if (auto* d = dispatcher_.load()) d->wakeUp();
  }
}

void ThreadQueue::post(const MSG& msg) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(msg);
    // signal_ is advanced under mutex_; the wake follows only after the lock is released.
    signal_.advance();
  }
  wake();
}

bool ThreadQueue::enqueue_send(const std::shared_ptr<SentMessage>& sent) {
  std::lock_guard lock(mutex_);
  // After shutdown, sends are refused, so a sender never waits on a thread that will not handle
  // them.
  if (shut_down_) return false;
  sends_.push_back(sent);
  signal_.advance();
  return true;
}

bool ThreadQueue::withdraw_send(const std::shared_ptr<SentMessage>& sent) {
  std::lock_guard lock(mutex_);
  auto it = std::find(sends_.begin(), sends_.end(), sent);
  if (it == sends_.end()) return false;
  sends_.erase(it);
  return true;
}

void ThreadQueue::complete(const std::shared_ptr<SentMessage>& sent, LRESULT result) {
  auto sender = sent->sender;
  // With no sender there is no one waiting, and the result is dropped.
  if (!sender) return;
  // The sender looks at done, then at its word: done is set first.
  sent->result = result;
  sent->done.store(true);
  // Advancing the sender's word ends both its signal_.wait and its spin, which watch for a change.
  sender->signal_.advance();
  sender->wake();
}

void ThreadQueue::abandon_sends_to(HWND hwnd) {
  std::vector<std::shared_ptr<SentMessage>> dropped;
  {
    std::lock_guard lock(mutex_);
    for (auto it = sends_.begin(); it != sends_.end();) {
      // Only sends still queued are completed here; one already taken by handle_sends completes
      // normally.
      if ((*it)->hwnd == hwnd) {
        dropped.push_back(*it);
        it = sends_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Completion happens after mutex_ is released; it touches only the sender's queue.
  for (auto& sent : dropped) complete(sent, 0);
}

void ThreadQueue::shutdown() {
  std::deque<std::shared_ptr<SentMessage>> dropped;
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    // shut_down_ is set under the same lock as the swap, so no enqueue_send can slip in after
    // sends_ is emptied.
    dropped.swap(sends_);
    dispatcher_ = nullptr;
  }
  for (auto& sent : dropped) complete(sent, 0);
  wake_timer_.reset();
}

void ThreadQueue::set_timer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  {
    std::lock_guard lock(mutex_);
    // An elapse of 0 is raised to 1 before kernel::clock::real converts it.
    auto period = kernel::clock::real(std::max<UINT>(elapse, 1));
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers_.end()) {
      // Each (hwnd, id) pair has at most one timer. A repeated call restarts it with the new
      // period and procedure, due one period from now.
      timers_.push_back({hwnd, id, period, now() + period, proc});
    } else {
      it->period = period;
      it->due = now() + period;
      it->proc = proc;
    }
    // A restarted timer drops a tick that was already queued.
    std::erase_if(posted_, [&](const MSG& m) {
      return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id;
    });
    signal_.advance();
  }
  wake();
}

bool ThreadQueue::kill_timer(HWND hwnd, UINT_PTR id) {
  std::lock_guard lock(mutex_);
  // True only if a timer existed; queued ticks for it are dropped either way.
  auto removed = std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  std::erase_if(posted_, [&](const MSG& m) {
    return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id;
  });
  return removed > 0;
}

bool ThreadQueue::is_timer_proc(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
  std::lock_guard lock(mutex_);
  return proc && std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) {
           return t.hwnd == hwnd && t.id == id && t.proc == proc;
         });
}

void ThreadQueue::kill_timers_of(HWND hwnd) {
  std::lock_guard lock(mutex_);
  // Only the timers go; queued WM_TIMER messages for the window are left to remove_messages_of.
  std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
}

void ThreadQueue::remove_messages_of(HWND hwnd) {
  std::lock_guard lock(mutex_);
  std::erase_if(posted_, [&](const MSG& m) { return m.hwnd == hwnd; });
  // Any pending paint for the window is dropped along with its posted messages.
  paint_.erase(hwnd);
}

void ThreadQueue::request_paint(HWND hwnd) {
  {
    std::lock_guard lock(mutex_);
    // A window already waiting for paint neither advances signal_ nor wakes the thread again.
    if (!paint_.insert(hwnd).second) return;
    signal_.advance();
  }
  wake();
}

void ThreadQueue::cancel_paint(HWND hwnd) {
  std::lock_guard lock(mutex_);
  paint_.erase(hwnd);
}

void ThreadQueue::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    quit_code_ = code;
    signal_.advance();
  }
  wake();
}

bool ThreadQueue::handle_sends() {
  bool any = false;
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    {
      std::lock_guard lock(mutex_);
      // Takes one send at a time and releases mutex_ while it runs, so a handler can post or send
      // to this queue. Sends that arrive meanwhile are handled in the same call.
      if (sends_.empty()) return any;
      sent = sends_.front();
      sends_.pop_front();
    }
    any = true;
    // in_send counts nesting, since a handler may itself wait and handle further sends.
    ++in_send;
    LRESULT result = sent->task ? sent->task()
                                : call_window_proc(sent->hwnd, sent->message, sent->wparam, sent->lparam);
    --in_send;
    complete(sent, result);
  }
}

// Order: posted messages in arrival order, then WM_QUIT, then paint requests, then the due timer
// with the earliest due time. With remove false, the message is only peeked.
bool ThreadQueue::take(MSG& msg, HWND filter, UINT min, UINT max, bool remove) {
  std::lock_guard lock(mutex_);
  for (auto it = posted_.begin(); it != posted_.end(); ++it) {
    if (!matches(*it, filter, min, max)) continue;
    msg = *it;
    if (remove) posted_.erase(it);
    return true;
  }
  // WM_QUIT comes only to a take without a window filter, whatever min and max say. Taking it
  // clears quit_, so one quit gives one WM_QUIT.
  if (quit_ && !filter) {
    msg = MSG{};
    msg.message = WM_QUIT;
    msg.wParam = static_cast<WPARAM>(quit_code_);
    if (remove) quit_ = false;
    return true;
  }
  // paint_ is a set ordered by handle, so among several windows the lowest handle value is painted
  // first.
  for (auto it = paint_.begin(); it != paint_.end(); ++it) {
    MSG m{};
    m.hwnd = *it;
    m.message = WM_PAINT;
    if (!matches(m, filter, min, max)) continue;
    msg = m;
    if (remove) paint_.erase(it);
    return true;
  }
  auto t = now();
  Timer* due = nullptr;
  for (auto& timer : timers_) {
    MSG m{};
    m.hwnd = timer.hwnd;
    m.message = WM_TIMER;
    if (timer.due > t || !matches(m, filter, min, max)) continue;
    if (!due || timer.due < due->due) due = &timer;
  }
  if (due) {
    msg = MSG{};
    msg.hwnd = due->hwnd;
    msg.message = WM_TIMER;
    msg.wParam = due->id;
    // The timer procedure travels in lParam for the dispatch to use.
    msg.lParam = reinterpret_cast<LPARAM>(due->proc);
    msg.time = GetTickCount();
    // The timer is rescheduled from the time of taking, not from its old due time, so late ticks
    // do not pile up. A 100 ms timer taken 30 ms late next fires 100 ms after this take. The timer
    // stays in timers_.
    if (remove) due->due = t + due->period;
    return true;
  }
  return false;
}

bool ThreadQueue::has_work_locked() const {
  return !posted_.empty() || !sends_.empty() || quit_ || !paint_.empty() ||
         std::any_of(timers_.begin(), timers_.end(), [t = now()](const Timer& x) { return x.due <= t; });
}

ThreadQueue::clock::time_point ThreadQueue::next_timer_locked() const {
  auto next = clock::time_point::max();
  for (auto& timer : timers_) next = std::min(next, timer.due);
  return next;
}

void ThreadQueue::wait(clock::time_point deadline, bool process_qt) {
  bool qt = process_qt && on_qt_thread();
  std::unique_lock lock(mutex_);
  // The dispatcher and wake timer are set up on the first Qt-thread wait, on that thread, so the
  // QTimer belongs to it.
  if (qt && !dispatcher_ && !shut_down_) {
    // The Qt application may have been created after this queue.
    dispatcher_ = QAbstractEventDispatcher::instance();
    wake_timer_ = std::make_unique<QTimer>();
    wake_timer_->setSingleShot(true);
    wake_timer_->setTimerType(Qt::PreciseTimer);
  }
  // Returns at once when work is already there, without spinning or sleeping.
  if (has_work_locked()) return;
  // The wait is cut short at the next timer's due time, so its WM_TIMER comes on time.
  deadline = std::min(deadline, next_timer_locked());
  // seen is read under mutex_ right after the check for work. Any later change moves signal_ past
  // it, so nothing that arrives before the sleep is missed.
  const uint32_t seen = signal_.load();
  lock.unlock();
  auto changed = [&] { return signal_.load() != seen; };
  if (spin_until(wait_credit_, changed, deadline)) return;
  struct Asleep {
    std::atomic<bool>& flag;
    explicit Asleep(std::atomic<bool>& f) : flag(f) { flag.store(true, std::memory_order_relaxed); }
    ~Asleep() { flag.store(false, std::memory_order_relaxed); }
  } asleep(asleep_);
  if (qt && dispatcher_) {
    qt_sleeping_.store(true);
    // This recheck after setting qt_sleeping_ pairs with wake(): a change made before wake() could
    // see the flag is caught here.
    if (changed()) {
      qt_sleeping_.store(false);
      return;
    }
    // The wake timer stays armed across waits for the same deadline: most waits
    // of a busy thread end before it, and restarting a Qt timer costs calls.
    if (deadline == clock::time_point::max()) {
      // With no deadline, the timer is stopped, unless the previous wait also had no deadline.
      if (wake_armed_ != deadline) wake_timer_->stop();
    } else if (deadline != wake_armed_ || !wake_timer_->isActive()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now()).count();
      // Rounded up to whole milliseconds so the timer never fires early; 2.3 ms left arms 3 ms.
      // The value is clamped to 0 .. 1<<30 to fit an int.
      wake_timer_->start(static_cast<int>(std::clamp<long long>(left, 0, 1 << 30)));
    }
    wake_armed_ = deadline;
    // Blocks in Qt's loop until a Qt event, the wake timer, or a wakeUp from wake(). It returns
    // after one batch, and the caller looks for work again.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    qt_sleeping_.store(false);
    return;
  }
  while (!changed() && now() < deadline) signal_.wait(seen, deadline);
}

bool ThreadQueue::wait_send(const std::shared_ptr<SentMessage>& sent, clock::time_point deadline,
                            bool spin) {
  for (;;) {
    // Sends to this thread are handled while it waits for its own answer, so two threads sending
    // to each other do not deadlock.
    handle_sends();
    // seen is read before done is checked. complete sets done before advancing the word, so an
    // answer arriving after this read changes signal_ and ends the sleep.
    const uint32_t seen = signal_.load();
    if (sent->done) return true;
    if (now() >= deadline) return false;
    auto changed = [&] { return signal_.load() != seen || sent->done; };
    // A receiver that was asleep answers after a wake-up at the soonest: rather
    // than spin through it the sender gives its processor away a few times, as
    // the receiver is often woken onto it, and then sleeps.
    if (spin ? spin_until(send_credit_, changed, deadline) : yield_until(changed)) continue;
    // Sleeps until signal_ moves from seen or the deadline passes, then loops to handle sends and
    // recheck.
    signal_.wait(seen, deadline);
  }
}

}  // namespace user
