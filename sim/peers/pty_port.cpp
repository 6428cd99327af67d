/*
 * Serves one simulated port through a pseudo-terminal: the program opens the slave side through
 * the device entry while a background thread polls the master side. Bytes the program writes go to
 * the peer's received(); bytes a peer sends are queued as Pending writes and released by
 * write_due() when due, paced at the port's speed. A mutex guards the queue, peer and counters,
 * and every peer call runs with it held; send() takes no lock of its own. A pipe wakes the
 * thread's poll whenever that state changes.
 */
#include "pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "baud.h"
#include "device_link.h"

namespace sim {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PtyPort::PtyPort(std::string name, std::string entry_path, size_t waiting_limit)
    : name_(std::move(name)), entry_path_(std::move(entry_path)), waiting_limit_(waiting_limit) {
  char slave_name[PATH_MAX] = {};
  termios raw{};
  cfmakeraw(&raw);
  cfsetispeed(&raw, B9600);
  cfsetospeed(&raw, B9600);
  raw.c_cflag |= CLOCAL | CREAD;
  // The line starts raw at 9600 baud until the program changes it; keeper_ keeps the slave side
  // open between the program's own opens.
  if (openpty(&master_, &keeper_, slave_name, &raw, nullptr) != 0) fail("openpty");
  slave_path_ = slave_name;
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(keeper_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // A throwing constructor runs no destructor, so the pty descriptors are closed here; errno is
  // saved because close() may change it before fail() reads it.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    int saved = errno;
    close(master_);
    close(keeper_);
    errno = saved;
    fail("pipe");
  }
  thread_ = std::thread([this] { run(); });
}

PtyPort::~PtyPort() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  thread_.join();
  remove_entry();
  close(master_);
  close(keeper_);
  close(wake_[0]);
  close(wake_[1]);
}

void PtyPort::set_peer(std::string description, std::unique_ptr<Peer> peer) {
  std::lock_guard lock(mutex_);
  // A peer gets the device entry and no peer removes it; writes queued for the old peer are
  // discarded before the new one is attached.
  if (peer)
    make_entry();
  else
    remove_entry();
  discard_pending();
  peer_ = std::move(peer);
  description_ = std::move(description);
  if (peer_) peer_->attached(*this);
  wake();
}

void PtyPort::signal(DriverSignal signal) {
  std::lock_guard lock(mutex_);
  if (peer_) peer_->signalled(*this, signal);
  wake();
}

size_t PtyPort::waiting_bytes() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::string PtyPort::peer_description() const {
  std::lock_guard lock(mutex_);
  return description_;
}

void PtyPort::send(std::span<const uint8_t> bytes, std::chrono::milliseconds after) {
  Pending p{Bytes(bytes.begin(), bytes.end()), after, {}, false};
  // Only a write that finds the queue empty is timed now, from when the line frees up; later ones
  // stay untimed so write_due counts their `after` from the end of the write before them.
  if (queue_.empty()) {
    p.due = std::max(Clock::now(), line_free_) + after;
    p.timed = true;
  }
  waiting_ += p.bytes.size();
  queue_.push_back(std::move(p));
}

unsigned PtyPort::speed() const {
  termios t{};
  if (tcgetattr(master_, &t) != 0) return 0;
  return baud_of(cfgetospeed(&t));
}

void PtyPort::wake() {
  char byte = 0;
  [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
}

void PtyPort::write_due(Clock::time_point now) {
  while (!queue_.empty()) {
    Pending& head = queue_.front();
    if (!head.timed) {
      head.due = std::max(now, line_free_) + head.after;
      head.timed = true;
    }
    if (head.due > now) return;
    ssize_t n = write(master_, head.bytes.data(), head.bytes.size());
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return;  // retried when the line drains
      waiting_ -= head.bytes.size();                   // the line is gone: drop it
      queue_.pop_front();
      continue;
    }
    waiting_ -= static_cast<size_t>(n);
    auto sent = std::span<const uint8_t>(head.bytes.data(), static_cast<size_t>(n));
    log(Direction::to_program, sent);
    unsigned baud = speed();
    // About 10 bits per byte: 100 bytes at 9600 baud keep the line busy 10'000'000*100/9600 =
    // 104166 µs, about 104 ms.
    auto busy = baud ? std::chrono::microseconds(10'000'000LL * n / baud) : std::chrono::microseconds(0);
    line_free_ = now + busy;
    // A partial write keeps its rest at the head, due once the written part has cleared the line,
    // with no further delay.
    if (static_cast<size_t>(n) < head.bytes.size()) {
      head.bytes.erase(head.bytes.begin(), head.bytes.begin() + n);
      head.after = std::chrono::milliseconds(0);
      head.due = line_free_;
      continue;
    }
    queue_.pop_front();
  }
}

void PtyPort::run() {
  uint8_t buffer[4096];
  for (;;) {
    int timeout = -1;
    bool want_out = false;
    bool want_in = true;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      auto now = Clock::now();
      write_due(now);
      if (!queue_.empty()) {
        const Pending& head = queue_.front();
        if (head.due <= now) {
          want_out = true;  // the line was full
        } else {
          auto wait = std::chrono::ceil<std::chrono::milliseconds>(head.due - now);
          timeout = static_cast<int>(std::min<long long>(wait.count(), INT_MAX));
        }
      }
      // Reading stops while too many bytes wait, which holds the program's writes back until the
      // queue drains.
      want_in = waiting_ < waiting_limit_;
    }
    const short events = static_cast<short>((want_in ? POLLIN : 0) | (want_out ? POLLOUT : 0));
    pollfd fds[2] = {{master_, events, 0},
                     {wake_[0], POLLIN, 0}};
    // A write stuck on EAGAIN polls for POLLOUT but retries within 50 ms anyway; a poll error
    // other than EINTR ends the thread.
    if (poll(fds, 2, want_out ? 50 : timeout) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    if (fds[0].revents & POLLIN) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        auto bytes = std::span<const uint8_t>(buffer, static_cast<size_t>(n));
        std::lock_guard lock(mutex_);
        log(Direction::to_peer, bytes);
        if (peer_) peer_->received(*this, bytes);
      }
    }
  }
}

void PtyPort::log(Direction direction, std::span<const uint8_t> bytes) {
  std::vector<bool> hidden;
  // Secrets are marked before the traffic view takes the bytes, and for incoming bytes before
  // received(), as peer.h requires.
  if (peer_) peer_->hide_secrets(direction, bytes, hidden);
  traffic_.add(direction, bytes, std::move(hidden));
}

void PtyPort::make_entry() {
  char current[PATH_MAX];
  ssize_t n = readlink(entry_path_.c_str(), current, sizeof current - 1);
  // Already linked to this pty: nothing to do; otherwise whatever sits at the entry is replaced.
  if (n >= 0 && std::string(current, static_cast<size_t>(n)) == slave_path_) return;
  unlink(entry_path_.c_str());
  if (symlink(slave_path_.c_str(), entry_path_.c_str()) != 0) fail(entry_path_);
}

void PtyPort::remove_entry() { remove_link_to(entry_path_, slave_path_); }

}  // namespace sim
