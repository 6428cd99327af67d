// Unix-domain sockets on this machine: the device servers, the camera, the UI
// automation endpoints and termsim's control socket. Descriptors are close-on-exec;
// a failed call returns -1 or false with errno set. A path too long for a socket
// address is reached through a descriptor of its folder.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kernel::local_socket {

// A point in real time that a read or write must be done by; kNoDeadline waits for ever.
using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

// A byte stream, or messages kept whole.
enum class Type { stream, seqpacket };

struct Listen {
  Type type = Type::stream;
  // Only this user may connect, whatever the umask: the path gets owner_mode
  // (its owner's bits) after bind and before listen, when no one can connect yet.
  bool owner_only = false;
  mode_t owner_mode = 0600;
};

// An unbound socket of that type.
int open_socket(Type type);

// Binds fd to `path`, replacing a stale socket file there, and listens.
bool listen_on(int fd, const std::string& path, int backlog, const Listen& how = {});

// A socket listening at `path`: open_socket and listen_on.
int listen_at(const std::string& path, int backlog, const Listen& how = {});

// A socket connected to the one at `path`, served by this process's user: a
// server of another user is refused (errno EPERM), as the servers refuse clients.
int connect_to(const std::string& path, Type type = Type::stream);

// Writes every byte (no SIGPIPE on a socket; a pipe takes plain writes). With a
// deadline, false with errno ETIMEDOUT once it passes.
bool write_all(int fd, const void* data, size_t size, Deadline deadline = kNoDeadline);
bool write_all(int fd, const std::string& data, Deadline deadline = kNoDeadline);

// Reads exactly `size` bytes; false at an early end, or (errno ETIMEDOUT) once
// the deadline passes.
bool read_exact(int fd, void* data, size_t size, Deadline deadline = kNoDeadline);

// Appends everything up to the peer's end; false past `limit` bytes or on error
// (a receive time-out included).
bool read_to_end(int fd, std::string& data, size_t limit);

// Whether the connected peer runs as this process's user (for a client, the
// user the server listened as).
bool peer_is_same_user(int fd);

// Gathers one request per connection on a listening socket without letting a
// slow client hold the others: every connection is read as its bytes arrive, a
// request must be whole within its time, and only so many wait at once.
class RequestGatherer {
 public:
  struct Limits {
    size_t max_bytes;                     // a longer request is dropped
    std::chrono::milliseconds time;       // from accept to a whole request (real time)
    size_t max_waiting;                   // connections gathered at once; more are closed
  };
  // How long the whole request is, given the bytes so far and whether the client
  // has ended its side; 0 while it is not whole yet.
  using Measure = std::function<size_t(const std::string& bytes, bool ended)>;

  struct Request {
    int fd;             // the caller answers and closes it
    std::string bytes;  // the request as Measure delimited it
  };

  RequestGatherer(int listen_fd, Limits limits, Measure measure);
  ~RequestGatherer();  // closes the connections still gathering
  RequestGatherer(const RequestGatherer&) = delete;
  RequestGatherer& operator=(const RequestGatherer&) = delete;

  // The descriptors to poll for reading: the listener and every connection.
  void add_to(std::vector<pollfd>& fds) const;
  // Milliseconds until the next connection's time is up; -1 when none waits.
  int timeout_ms() const;
  // After a poll: accepts, reads what arrived, drops what broke a limit, and
  // hands back the requests that are whole.
  std::vector<Request> collect();

 private:
  struct Waiting {
    int fd;
    Deadline due;
    std::string bytes;
  };

  int listen_fd_;
  Limits limits_;
  Measure measure_;
  std::vector<Waiting> waiting_;
};

}  // namespace kernel::local_socket
