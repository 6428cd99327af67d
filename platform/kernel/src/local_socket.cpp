/*
 * Unix-domain socket helpers: listening and connecting by filesystem path, full reads and writes
 * bounded by a deadline, and a gatherer that assembles whole requests from many clients without
 * blocking. A path too long for sockaddr_un is reached through an open descriptor of its folder
 * under /proc/self/fd, and Address keeps that descriptor for as long as bind or connect uses it.
 * connect_to refuses a listener that runs as another user. RequestGatherer is driven by an outer
 * poll loop: add_to supplies the descriptors and timeout_ms the wait, and collect then accepts new
 * clients, reads what each one sent, and returns those whose bytes measure_ declares complete. It
 * closes the clients that fail, end, overflow or expire.
 */
#include "kernel/local_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "unique_fd.h"

namespace kernel::local_socket {

namespace {

using Clock = std::chrono::steady_clock;

// A socket address for `path`. A longer path than an address holds is reached
// through a descriptor of its folder, which stays open as long as the address is used.
struct Address {
  // The address itself; sun_path holds either the path or its /proc/self/fd form.
  sockaddr_un un{};
  // Set only for long paths. Its descriptor number is embedded in sun_path, so closing it early
  // would leave the address naming nothing.
  detail::UniqueFd folder;
};

// Returns false with errno set when the path cannot fit even through its folder. Example: a
// 200-byte path ending in /sock exceeds sun_path, which holds 108 bytes on Linux, so its folder is
// opened as, say, descriptor 7 and the address becomes /proc/self/fd/7/sock.
bool make_address(const std::string& path, Address& address) {
  address.un = {};
  address.un.sun_family = AF_UNIX;
  std::string target = path;
  if (target.size() >= sizeof address.un.sun_path) {
    const size_t slash = path.rfind('/');
    // A bare long name has no folder to shorten it through.
    if (slash == std::string::npos) {
      errno = ENAMETOOLONG;
      return false;
    }
    // O_PATH opens the folder without needing read permission, and O_DIRECTORY makes the open fail
    // unless it is a directory.
    address.folder.reset(::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!address.folder) return false;
    target = "/proc/self/fd/" + std::to_string(address.folder.get()) + path.substr(slash);
  }
  // Checked again because a very long last component can keep even the rewritten path too long.
  if (target.size() >= sizeof address.un.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  // Copies the terminating NUL as well; it fits because size is below the size of sun_path.
  std::memcpy(address.un.sun_path, target.c_str(), target.size() + 1);
  return true;
}

sockaddr* as_sockaddr(Address& address) { return reinterpret_cast<sockaddr*>(&address.un); }

// Rounds up, so a wait never ends just short of the deadline. The result is clamped to 0..2^30 so
// it fits poll's int timeout, and a deadline that has passed gives 0.
int millis_until(Deadline due) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits until fd is ready for events; false with errno ETIMEDOUT once the deadline passes.
bool ready(int fd, short events, Deadline deadline) {
  for (;;) {
    // With no deadline the wait is -1 (forever). Otherwise the remaining time is recomputed on
    // every round, so retries after EINTR do not stretch the total wait.
    const int wait = deadline == kNoDeadline ? -1 : millis_until(deadline);
    if (wait == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, wait);
    // Any revents counts as ready, including errors and hangups; the following send or read then
    // reports them.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace

// The descriptor is close-on-exec, so spawned children do not inherit it.
int open_socket(Type type) {
  return ::socket(AF_UNIX, (type == Type::seqpacket ? SOCK_SEQPACKET : SOCK_STREAM) | SOCK_CLOEXEC, 0);
}

// Any stale socket file at the path is removed first, because bind fails on an existing name. With
// owner_only, chmod keeps only the owner bits of owner_mode; for example 0755 becomes 0700.
bool listen_on(int fd, const std::string& path, int backlog, const Listen& how) {
  Address address;
  if (!make_address(path, address)) return false;
  ::unlink(address.un.sun_path);
  if (::bind(fd, as_sockaddr(address), sizeof address.un) != 0) return false;
  if (how.owner_only && ::chmod(address.un.sun_path, how.owner_mode & S_IRWXU) != 0) return false;
  return ::listen(fd, backlog) == 0;
}

// Returns an owned listening descriptor or -1; on any failure the UniqueFd closes the socket.
int listen_at(const std::string& path, int backlog, const Listen& how) {
  detail::UniqueFd fd(open_socket(how.type));
  if (!fd || !listen_on(fd.get(), path, backlog, how)) return -1;
  return fd.release();
}

// The address's folder descriptor stays open through connect, which is retried when interrupted. A
// listener owned by another uid is then rejected with EPERM.
int connect_to(const std::string& path, Type type) {
  detail::UniqueFd fd(open_socket(type));
  if (!fd) return -1;
  Address address;
  if (!make_address(path, address)) return -1;
  while (::connect(fd.get(), as_sockaddr(address), sizeof address.un) != 0) {
    if (errno != EINTR) return -1;
  }
  if (!peer_is_same_user(fd.get())) {
    errno = EPERM;
    return -1;
  }
  return fd.release();
}

// With a deadline, each send is preceded by a poll, and MSG_DONTWAIT keeps send from blocking past
// the deadline. Without a deadline, sends block, and poll is reached only when the descriptor is
// itself non-blocking. MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
bool write_all(int fd, const void* data, size_t size, Deadline deadline) {
  const char* p = static_cast<const char*>(data);
  const bool timed = deadline != kNoDeadline;
  const int flags = MSG_NOSIGNAL | (timed ? MSG_DONTWAIT : 0);
  while (size > 0) {
    if (timed && !ready(fd, POLLOUT, deadline)) return false;
    ssize_t n = ::send(fd, p, size, flags);
    // A descriptor that is not a socket, such as a pipe, falls back to a plain write.
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!timed && !ready(fd, POLLOUT, deadline)) return false;
      continue;
    }
    // A zero-byte write or any other error returns false, leaving errno as send or write set it.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool write_all(int fd, const std::string& data, Deadline deadline) {
  return write_all(fd, data.data(), data.size(), deadline);
}

// Works like write_all: short reads are continued until size bytes have arrived, and end of file
// before that returns false.
bool read_exact(int fd, void* data, size_t size, Deadline deadline) {
  char* p = static_cast<char*>(data);
  const bool timed = deadline != kNoDeadline;
  while (size > 0) {
    if (timed && !ready(fd, POLLIN, deadline)) return false;
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!timed && !ready(fd, POLLIN, deadline)) return false;
      continue;
    }
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The limit is checked after each append, so data can end up to one 4096-byte chunk above limit
// before false is returned. Bytes already in data count toward the limit.
bool read_to_end(int fd, std::string& data, size_t limit) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    data.append(buffer, static_cast<size_t>(n));
    if (data.size() > limit) return false;
  }
}

// Compares the credentials the kernel recorded for the peer at connect time; a failing getsockopt
// also gives false.
bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::getuid();
}

// The listener is made non-blocking so that collect can keep accepting until none is pending.
RequestGatherer::RequestGatherer(int listen_fd, Limits limits, Measure measure)
    : listen_fd_(listen_fd), limits_(limits), measure_(std::move(measure)) {
  ::fcntl(listen_fd_, F_SETFL, ::fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);  // accept until none is left
}

// Only clients still waiting are closed. Descriptors already handed out in a Request belong to the
// caller, and the listener is not closed here.
RequestGatherer::~RequestGatherer() {
  for (const Waiting& w : waiting_) ::close(w.fd);
}

// The listener comes first, followed by one entry per waiting client, all watched for input.
void RequestGatherer::add_to(std::vector<pollfd>& fds) const {
  fds.push_back({listen_fd_, POLLIN, 0});
  for (const Waiting& w : waiting_) fds.push_back({w.fd, POLLIN, 0});
}

// Time until the earliest waiting client expires, or -1 (block) when nobody waits; 0 once a client
// is overdue.
int RequestGatherer::timeout_ms() const {
  if (waiting_.empty()) return -1;
  auto first = std::min_element(waiting_.begin(), waiting_.end(),
                                [](const Waiting& a, const Waiting& b) { return a.due < b.due; });
  return millis_until(first->due);
}

std::vector<RequestGatherer::Request> RequestGatherer::collect() {
  for (;;) {
    // Accepted sockets are non-blocking. The loop stops at the first failure, normally EAGAIN once
    // the queue is drained.
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) break;
    // Beyond max_waiting, a new client is closed at once instead of being queued.
    if (waiting_.size() >= limits_.max_waiting) {
      ::close(fd);
      continue;
    }
    // Each client's deadline runs from its acceptance, limits_.time from now.
    waiting_.push_back({fd, Clock::now() + limits_.time, {}});
  }
  std::vector<Request> whole;
  const auto now = Clock::now();
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    bool ended = false, broken = false;
    char buffer[4096];
    for (;;) {
      // Drains what is buffered without blocking, stopping early once the bytes exceed max_bytes.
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
    // measure_ receives all the bytes so far and whether the peer has finished sending, and
    // returns the length of a complete request, or 0 when none is complete yet. A broken
    // connection is never measured.
    const size_t size = broken ? 0 : measure_(it->bytes, ended);
    // Example: with max_bytes 1024 and 1500 bytes read, a measure of 200 hands over the first 200
    // bytes and drops the rest.
    if (size > 0 && size <= limits_.max_bytes) {
      it->bytes.resize(size);
      whole.push_back({it->fd, std::move(it->bytes)});
      it = waiting_.erase(it);
      continue;
    }
    // An incomplete client that broke, ended, overflowed or passed its deadline is dropped and its
    // socket closed.
    if (broken || ended || it->bytes.size() > limits_.max_bytes || it->due <= now) {
      ::close(it->fd);
      it = waiting_.erase(it);
      continue;
    }
    ++it;
  }
  return whole;
}

}  // namespace kernel::local_socket
