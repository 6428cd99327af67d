// The serial port object: every call takes the port's lock only for short
// moments; blocking happens in ppoll on the tty and the caller's waiter.
#include "serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>

#include "comm/hooks.h"
#include "comm/line_settings.h"
#include "timeouts.h"
#include "winbase.h"

namespace comm {
namespace {

using steady = kernel::clock::steady;

constexpr DWORD kAllEvents = EV_RXCHAR | EV_RXFLAG | EV_TXEMPTY | EV_CTS | EV_DSR | EV_RLSD |
                             EV_BREAK | EV_ERR | EV_RING;
constexpr DWORD kAllPurges = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

struct ModemLine {
  DWORD status;  // MS_*
  int line;      // TIOCM_*
  DWORD event;   // EV_*
};

constexpr std::array<ModemLine, 4> kModemLines{{
    {MS_CTS_ON, TIOCM_CTS, EV_CTS},
    {MS_DSR_ON, TIOCM_DSR, EV_DSR},
    {MS_RING_ON, TIOCM_RNG, EV_RING},
    {MS_RLSD_ON, TIOCM_CAR, EV_RLSD},
}};
constexpr DWORD kModemEvents = EV_CTS | EV_DSR | EV_RING | EV_RLSD;
constexpr DWORD kAllModem = MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON;

struct ErrorCounter {
  int serial_icounter_struct::*counter;
  DWORD error;  // CE_*
  DWORD event;  // EV_*
};

constexpr std::array<ErrorCounter, 5> kErrorCounters{{
    {&serial_icounter_struct::frame, CE_FRAME, EV_ERR},
    {&serial_icounter_struct::overrun, CE_OVERRUN, EV_ERR},
    {&serial_icounter_struct::parity, CE_RXPARITY, EV_ERR},
    {&serial_icounter_struct::buf_overrun, CE_RXOVER, EV_ERR},
    {&serial_icounter_struct::brk, CE_BREAK, EV_BREAK},
}};
constexpr DWORD kErrorEvents = EV_ERR | EV_BREAK;

// Lines without change interrupts are sampled this often while a wait needs them.
constexpr auto kLinePoll = std::chrono::milliseconds(10);

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

struct EventWaitHook {
  std::mutex mutex;
  std::function<void()> hook;
};

EventWaitHook& event_wait_hook() {
  static EventWaitHook instance;
  return instance;
}

void run_event_wait_hook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(event_wait_hook().mutex);
    hook = event_wait_hook().hook;
  }
  if (hook) hook();
}

}  // namespace

void set_event_wait_hook(std::function<void()> hook) {
  std::lock_guard lock(event_wait_hook().mutex);
  event_wait_hook().hook = std::move(hook);
}

// One call on the port: refused once the port is closed; a close waits until
// every call in progress has left, so the descriptor stays valid meanwhile.
class SerialPort::Call {
 public:
  explicit Call(SerialPort& port) : port_(port) {
    std::lock_guard lock(port.mutex_);
    if (port.closed_) {
      SetLastError(ERROR_INVALID_HANDLE);
      return;
    }
    ++port.calls_;
    entered_ = true;
  }
  ~Call() {
    if (!entered_) return;
    std::lock_guard lock(port_.mutex_);
    if (--port_.calls_ == 0) port_.idle_.notify_all();
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  SerialPort& port_;
  bool entered_ = false;
};

// A read or a write as it begins: *done zeroed, the call entered, an empty
// transfer done at once, a null buffer refused, the thread's waiter ready, and the
// time-outs and the abort count of the call's direction taken as they are now.
// `ended` holds the call's result when it ends here.
class SerialPort::Transfer {
  Call call_;  // entered first, left last

 public:
  Transfer(SerialPort& port, const void* buffer, DWORD size, LPDWORD done, const uint64_t& direction_aborts)
      : call_(port) {
    if (done) *done = 0;
    if (!call_) {
      ended = FALSE;
      return;
    }
    if (size == 0) {
      ended = TRUE;
      return;
    }
    if (!buffer) {
      ended = fail(ERROR_INVALID_PARAMETER);
      return;
    }
    waiter = &Waiter::current();
    if (waiter->fd() < 0) {
      ended = fail(ERROR_TOO_MANY_OPEN_FILES);
      return;
    }
    std::lock_guard lock(port.mutex_);
    timeouts = port.timeouts_;
    aborts = direction_aborts;
  }

  std::optional<BOOL> ended;
  Waiter* waiter = nullptr;
  COMMTIMEOUTS timeouts{};
  uint64_t aborts = 0;
};

// A blocked call's waiter on the port's list, so that state changes wake it.
class SerialPort::Enlisted {
 public:
  Enlisted(SerialPort& port, Waiter& waiter) : port_(port), waiter_(waiter) {
    std::lock_guard lock(port.mutex_);
    port.waiters_.push_back(&waiter);
  }
  // With the port's lock already held by the caller.
  Enlisted(SerialPort& port, Waiter& waiter, const std::lock_guard<std::mutex>&) : port_(port), waiter_(waiter) {
    port.waiters_.push_back(&waiter);
  }
  ~Enlisted() {
    std::lock_guard lock(port_.mutex_);
    auto& list = port_.waiters_;
    list.erase(std::find(list.begin(), list.end(), &waiter_));
  }
  Enlisted(const Enlisted&) = delete;
  Enlisted& operator=(const Enlisted&) = delete;

 private:
  SerialPort& port_;
  Waiter& waiter_;
};

std::shared_ptr<SerialPort> SerialPort::open(kernel::CharDeviceOpen& request) {
  termios line{};
  if (!isatty(request.fd) || tcgetattr(request.fd, &line) != 0) return nullptr;
  int flags = fcntl(request.fd, F_GETFL);
  if (flags < 0 || fcntl(request.fd, F_SETFL, flags | O_NONBLOCK) != 0) return nullptr;
  // Exclusion rests on the share lock the kernel took: it ends with the process.
  // TIOCEXCL would outlive a crashed holder while the simulator keeps the line open.
  auto port = std::make_shared<SerialPort>(request.fd, line);
  request.fd = -1;
  return port;
}

namespace {

// Slaves of Unix 98 ptys have majors 136 to 143.
bool is_pty_slave(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
         major(st.st_rdev) <= 143;
}

}  // namespace

SerialPort::SerialPort(int fd, const termios& line)
    : fd_(fd), pseudo_(is_pty_slave(fd)), dcb_(dcb_from_termios(line)) {
  termios raw = line;
  if (termios_from_dcb(dcb_, raw)) tcsetattr(fd_, TCSANOW, &raw);
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) == 0) {
    modem_from_line_ = true;
    for (const ModemLine& m : kModemLines)
      if (bits & m.line) modem_ |= m.status;
  }
  serial_icounter_struct counts{};
  if (ioctl(fd_, TIOCGICOUNT, &counts) == 0) {
    counters_from_line_ = true;
    for (const ErrorCounter& c : kErrorCounters) counters_.push_back(counts.*c.counter);
  }
}

SerialPort::~SerialPort() { release_descriptor(); }

void SerialPort::release_descriptor() {
  if (fd_ < 0) return;
  close(fd_);  // also drops the share lock taken on this descriptor
  fd_ = -1;
}

void SerialPort::on_close() {
  std::unique_lock lock(mutex_);
  if (closed_) return;
  closed_ = true;
  wake_all_locked();
  idle_.wait(lock, [this] { return calls_ == 0; });
  lock.unlock();
  // Closed now rather than when the last reference goes, so that the port can be
  // opened again at once.
  release_descriptor();
}

void SerialPort::wake_all_locked() {
  for (Waiter* w : waiters_) w->wake();
}

SerialPort::Sleep SerialPort::sleep(Waiter& waiter, short events, bool& hangup,
                                    steady::time_point deadline) {
  pollfd fds[2] = {{waiter.fd(), POLLIN, 0}, {fd_, events, 0}};
  nfds_t count = (events != 0 && !hangup) ? 2 : 1;
  timespec ts{};
  timespec* timeout = nullptr;
  if (deadline != steady::time_point::max()) {
    // A deadline already past still looks at the line once: a read leaves the
    // line to this poll.
    auto left = std::max(deadline - steady::now(), steady::duration::zero());
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    timeout = &ts;
  }
  int ready = ppoll(fds, count, timeout, nullptr);
  if (ready == 0) return Sleep::timeout;
  if (ready < 0) return Sleep::woken;  // EINTR: the caller looks again
  if (fds[0].revents) waiter.drain();
  if (count == 2 && fds[1].revents) {
    if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) hangup = true;
    return Sleep::ready;
  }
  return Sleep::woken;
}

void SerialPort::refresh_modem_locked() {
  if (!modem_from_line_) return;
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) != 0) return;
  DWORD now = 0;
  for (const ModemLine& m : kModemLines) {
    if (bits & m.line) now |= m.status;
    if (((now ^ modem_) & m.status) && (mask_ & m.event)) latched_ |= m.event;
  }
  modem_ = now;
}

void SerialPort::refresh_errors_locked() {
  if (!counters_from_line_) return;
  serial_icounter_struct counts{};
  if (ioctl(fd_, TIOCGICOUNT, &counts) != 0) return;
  for (size_t i = 0; i < kErrorCounters.size(); ++i) {
    const ErrorCounter& c = kErrorCounters[i];
    int value = counts.*c.counter;
    if (value != counters_[i]) {
      errors_ |= c.error;
      if (mask_ & c.event) latched_ |= c.event;
      counters_[i] = value;
    }
  }
}

BOOL SerialPort::read(LPVOID buffer, DWORD size, LPDWORD done) {
  const Transfer start(*this, buffer, size, done, read_aborts_);
  if (start.ended) return *start.ended;
  Waiter& waiter = *start.waiter;
  const uint64_t aborts = start.aborts;
  const ReadPlan plan = plan_read(start.timeouts, size);
  const auto total_deadline =
      plan.total ? kernel::clock::deadline(*plan.total) : steady::time_point::max();
  auto pause_deadline = steady::time_point::max();
  auto* out = static_cast<BYTE*>(buffer);
  DWORD got = 0;
  bool hangup = false;
  std::optional<Enlisted> enlisted;
  // A read that may wait leaves the line to the poll, which returns at once when
  // the line holds bytes: the line is read after the poll, not before it.
  bool look_at_line = plan.at_once;
  for (;;) {
    DWORD now = 0;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || read_aborts_ != aborts) return fail(ERROR_OPERATION_ABORTED);
      now = look_at_line ? take_locked(out + got, size - got, hangup)
                         : static_cast<DWORD>(input_.take(out + got, size - got));
    }
    look_at_line = plan.at_once;
    if (now > 0) {
      got += now;
      if (done) *done = got;
      if (got == size || plan.on_first_bytes) return TRUE;
      if (plan.interval) pause_deadline = kernel::clock::deadline(*plan.interval);
      continue;
    }
    if (plan.at_once) return TRUE;
    if (!enlisted) {
      // Enlist, then look at the queue once more, so that no wake-up from another
      // thread's call that filled it falls between.
      enlisted.emplace(*this, waiter);
      continue;
    }
    if (sleep(waiter, POLLIN, hangup, std::min(total_deadline, pause_deadline)) == Sleep::timeout)
      return TRUE;
    look_at_line = true;
  }
}

DWORD SerialPort::take_locked(BYTE* out, DWORD size, bool& hangup) {
  auto taken = input_.take(out, size);
  if (taken < size) {
    if (fill_locked() == InputQueue::Line::hung_up) hangup = true;
    taken += input_.take(out + taken, size - taken);
  }
  return static_cast<DWORD>(taken);
}

InputQueue::Line SerialPort::fill_locked() {
  const size_t before = input_.size();
  const auto line = input_.fill_from(fd_);
  // Bytes moved off the line no longer wake a poll on it: the calls of other
  // threads that wait for them are told here.
  if (input_.size() > before) wake_others_locked(Waiter::current());
  return line;
}

void SerialPort::wake_others_locked(const Waiter& self) {
  for (Waiter* w : waiters_)
    if (w != &self) w->wake();
}

BOOL SerialPort::write(LPCVOID buffer, DWORD size, LPDWORD done) {
  const Transfer start(*this, buffer, size, done, write_aborts_);
  if (start.ended) return *start.ended;
  Waiter& waiter = *start.waiter;
  const uint64_t aborts = start.aborts;
  const WritePlan plan = plan_write(start.timeouts, size);
  const auto deadline =
      plan.total ? kernel::clock::deadline(*plan.total) : steady::time_point::max();
  const auto* in = static_cast<const BYTE*>(buffer);
  DWORD put = 0;
  bool hangup = false;
  std::optional<Enlisted> enlisted;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || write_aborts_ != aborts) return fail(ERROR_OPERATION_ABORTED);
    }
    ssize_t n = ::write(fd_, in + put, size - put);
    if (n > 0) {
      put += static_cast<DWORD>(n);
      if (done) *done = put;
      // As on the terminal, a write returns once its bytes are on the line, so that
      // a purge that follows cannot take them back.
      if (put == size) {
        enlisted.reset();
        return drain(waiter, aborts, deadline);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return fail(ERROR_WRITE_FAULT);
    if (!enlisted) {
      enlisted.emplace(*this, waiter);
      continue;
    }
    if (sleep(waiter, POLLOUT, hangup, deadline) == Sleep::timeout) return TRUE;
  }
}

BOOL SerialPort::flush() {
  Call call(*this);
  if (!call) return FALSE;
  Waiter& waiter = Waiter::current();
  if (waiter.fd() < 0) return fail(ERROR_TOO_MANY_OPEN_FILES);
  uint64_t aborts;
  {
    std::lock_guard lock(mutex_);
    aborts = write_aborts_;
  }
  return drain(waiter, aborts, steady::time_point::max());
}

// Waits until the driver has sent everything written, the deadline passes (still
// a success, as a write time-out is) or the write is aborted.
BOOL SerialPort::drain(Waiter& waiter, uint64_t aborts, steady::time_point deadline) {
  Enlisted enlisted(*this, waiter);
  bool hangup = false;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || write_aborts_ != aborts) return fail(ERROR_OPERATION_ABORTED);
    }
    int pending = 0;
    if (ioctl(fd_, TIOCOUTQ, &pending) != 0 || pending <= 0) return TRUE;
    if (steady::now() >= deadline) return TRUE;
    sleep(waiter, 0, hangup, std::min(deadline, steady::now() + kLinePoll));
  }
}

BOOL SerialPort::get_state(DCB& dcb) {
  Call call(*this);
  if (!call) return FALSE;
  std::lock_guard lock(mutex_);
  dcb = dcb_;
  return TRUE;
}

BOOL SerialPort::set_state(const DCB& dcb) {
  Call call(*this);
  if (!call) return FALSE;
  termios line{};
  if (tcgetattr(fd_, &line) != 0) return fail(ERROR_GEN_FAILURE);
  if (!termios_from_dcb(dcb, line)) return fail(ERROR_INVALID_PARAMETER);
  if (tcsetattr(fd_, TCSANOW, &line) != 0) return fail(ERROR_GEN_FAILURE);
  std::lock_guard lock(mutex_);
  dcb_ = dcb;
  dcb_.DCBlength = sizeof(DCB);
  return TRUE;
}

BOOL SerialPort::get_timeouts(COMMTIMEOUTS& timeouts) {
  Call call(*this);
  if (!call) return FALSE;
  std::lock_guard lock(mutex_);
  timeouts = timeouts_;
  return TRUE;
}

BOOL SerialPort::set_timeouts(const COMMTIMEOUTS& timeouts) {
  Call call(*this);
  if (!call) return FALSE;
  std::lock_guard lock(mutex_);
  timeouts_ = timeouts;
  return TRUE;
}

BOOL SerialPort::set_mask(DWORD mask) {
  if (mask & ~kAllEvents) return fail(ERROR_INVALID_PARAMETER);
  Call call(*this);
  if (!call) return FALSE;
  std::lock_guard lock(mutex_);
  refresh_modem_locked();
  refresh_errors_locked();
  mask_ = mask;
  latched_ = 0;
  ++mask_generation_;
  wake_all_locked();
  return TRUE;
}

BOOL SerialPort::get_mask(DWORD& mask) {
  Call call(*this);
  if (!call) return FALSE;
  std::lock_guard lock(mutex_);
  mask = mask_;
  return TRUE;
}

BOOL SerialPort::wait_event(DWORD& events) {
  events = 0;
  Call call(*this);
  if (!call) return FALSE;
  struct Count {
    SerialPort& port;
    ~Count() {
      std::lock_guard lock(port.mutex_);
      ++port.finished_waits_;
    }
  } count{*this};
  Waiter& waiter = Waiter::current();
  if (waiter.fd() < 0) return fail(ERROR_TOO_MANY_OPEN_FILES);
  uint64_t generation;
  std::optional<Enlisted> enlisted;
  {
    // The mask is looked at and the wait enlisted in one critical section: a mask
    // set once the wait counts as blocked ends it.
    std::lock_guard lock(mutex_);
    if (mask_ == 0) return fail(ERROR_INVALID_PARAMETER);
    generation = mask_generation_;
    enlisted.emplace(*this, waiter, lock);
  }
  run_event_wait_hook();
  bool hangup = false;
  for (;;) {
    short watch = 0;
    auto deadline = steady::time_point::max();
    {
      std::lock_guard lock(mutex_);
      if (closed_) return fail(ERROR_OPERATION_ABORTED);
      if (mask_generation_ != generation) return TRUE;  // a new mask ends the wait with 0
      refresh_modem_locked();
      refresh_errors_locked();
      DWORD found = latched_ & mask_;
      latched_ &= ~found;
      if (mask_ & EV_RXCHAR) {
        fill_locked();
        if (!input_.empty()) found |= EV_RXCHAR;
      }
      if (found) {
        events = found;
        return TRUE;
      }
      if (mask_ & EV_RXCHAR) watch = POLLIN;
      if ((modem_from_line_ && (mask_ & kModemEvents)) ||
          (counters_from_line_ && (mask_ & kErrorEvents)))
        deadline = steady::now() + kLinePoll;
    }
    sleep(waiter, watch, hangup, deadline);
  }
}

BOOL SerialPort::setup(DWORD in_queue, DWORD out_queue) {
  Call call(*this);
  if (!call) return FALSE;
  // The input queue is the layer's own; the tty's output buffer is fixed, so that
  // size is only kept.
  std::lock_guard lock(mutex_);
  input_.resize(in_queue);
  out_queue_ = out_queue;
  return TRUE;
}

BOOL SerialPort::purge(DWORD flags) {
  if (flags & ~kAllPurges) return fail(ERROR_INVALID_PARAMETER);
  Call call(*this);
  if (!call) return FALSE;
  {
    std::lock_guard lock(mutex_);
    if (flags & PURGE_TXABORT) ++write_aborts_;
    if (flags & PURGE_RXABORT) ++read_aborts_;
    if (flags & (PURGE_TXABORT | PURGE_RXABORT)) wake_all_locked();
  }
  // A pty has no transmit queue of its own: flushing it would drop bytes already
  // written to the other end, which a line's driver has sent by then.
  if ((flags & PURGE_TXCLEAR) && !pseudo_) tcflush(fd_, TCOFLUSH);
  if (flags & PURGE_RXCLEAR) {
    std::lock_guard lock(mutex_);
    input_.clear();
    tcflush(fd_, TCIFLUSH);
  }
  return TRUE;
}

BOOL SerialPort::clear_error(DWORD* errors, COMSTAT* stat) {
  Call call(*this);
  if (!call) return FALSE;
  std::lock_guard lock(mutex_);
  refresh_errors_locked();
  if (errors) *errors = errors_;
  errors_ = 0;
  if (stat) {
    std::memset(stat, 0, sizeof *stat);
    fill_locked();
    stat->cbInQue = static_cast<DWORD>(input_.size());
    int pending = 0;
    if (ioctl(fd_, TIOCOUTQ, &pending) == 0 && pending > 0)
      stat->cbOutQue = static_cast<DWORD>(pending);
  }
  return TRUE;
}

BOOL SerialPort::modem_status(DWORD& status) {
  Call call(*this);
  if (!call) return FALSE;
  std::lock_guard lock(mutex_);
  refresh_modem_locked();
  status = modem_;
  return TRUE;
}

BOOL SerialPort::inject_modem_status(DWORD status) {
  Call call(*this);
  if (!call) return FALSE;
  std::lock_guard lock(mutex_);
  modem_from_line_ = false;
  status &= kAllModem;
  for (const ModemLine& m : kModemLines)
    if (((status ^ modem_) & m.status) && (mask_ & m.event)) latched_ |= m.event;
  modem_ = status;
  wake_all_locked();
  return TRUE;
}

int SerialPort::blocked_calls() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(waiters_.size());
}

long long SerialPort::finished_event_waits() {
  std::lock_guard lock(mutex_);
  return finished_waits_;
}

}  // namespace comm
