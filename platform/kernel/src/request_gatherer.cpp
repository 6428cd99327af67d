/*
 * Gathers whole requests from clients of a listening socket without ever blocking. A poll loop
 * takes its descriptors from add_to and its timeout from timeout_ms, then calls collect. collect
 * accepts new connections, drains what each has sent and hands over every connection whose bytes
 * the measure callback calls complete. The others wait until they finish, break, grow too big or
 * run past their time. A handed-over descriptor becomes the caller's, who may answer it with
 * send_all_within.
 */
#include "kernel/request_gatherer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kernel {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left gives 1 rather than a busy 0, and clamps the result to 0..2^30 for
// poll.
int millis_until(Clock::time_point due) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

}  // namespace

RequestGatherer::RequestGatherer(int listen_fd, Limits limits, Measure measure)
    : listen_fd_(listen_fd), limits_(limits), measure_(std::move(measure)) {
  ::fcntl(listen_fd_, F_SETFL, ::fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);  // accept until none is left
}

RequestGatherer::~RequestGatherer() {
  for (const Waiting& w : waiting_) ::close(w.fd);
}

void RequestGatherer::add_to(std::vector<pollfd>& fds) const {
  fds.push_back({listen_fd_, POLLIN, 0});
  for (const Waiting& w : waiting_) fds.push_back({w.fd, POLLIN, 0});
}

int RequestGatherer::timeout_ms() const {
  if (waiting_.empty()) return -1;
  auto first = std::min_element(waiting_.begin(), waiting_.end(),
                                [](const Waiting& a, const Waiting& b) { return a.due < b.due; });
  return millis_until(first->due);
}

std::vector<RequestGatherer::Request> RequestGatherer::collect() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) break;
    if (waiting_.size() >= limits_.max_waiting) {
      ::close(fd);
      continue;
    }
    // Each connection gets limits_.time, counted from its accept, to become whole.
    waiting_.push_back({fd, Clock::now() + limits_.time, {}});
  }
  std::vector<Request> whole;
  const auto now = Clock::now();
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    bool ended = false, broken = false;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(it->fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        it->bytes.append(buffer, static_cast<size_t>(n));
        if (it->bytes.size() > limits_.max_bytes) break;
        continue;
      }
      if (n == 0) ended = true;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) broken = true;
      break;
    }
    // The callback returns the size of the first complete request, or 0 while it needs more; ended
    // tells it that the peer has stopped sending.
    const size_t size = broken ? 0 : measure_(it->bytes, ended);
    // Bytes beyond the measured size are dropped, and the descriptor leaves the list still open,
    // now owned by the caller.
    if (size > 0 && size <= limits_.max_bytes) {
      it->bytes.resize(size);
      whole.push_back({it->fd, std::move(it->bytes)});
      it = waiting_.erase(it);
      continue;
    }
    if (broken || ended || it->bytes.size() > limits_.max_bytes || it->due <= now) {
      ::close(it->fd);
      it = waiting_.erase(it);
      continue;
    }
    ++it;
  }
  return whole;
}

bool send_all_within(int fd, const std::string& data, std::chrono::milliseconds time) {
  const auto due = Clock::now() + time;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The socket buffer is full: wait for room, at most for the time still left of the whole send.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      const int left = millis_until(due);
      if (left == 0 || ::poll(&p, 1, left) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace kernel
