// Gathers one request per connection on a listening Unix socket without letting a
// slow client hold the others: every connection is read as its bytes arrive, a
// request must be whole within its time, and only so many wait at once.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kernel {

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
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };

  int listen_fd_;
  Limits limits_;
  Measure measure_;
  std::vector<Waiting> waiting_;
};

// Writes all of data, waiting at most `time` for the client to take it.
bool send_all_within(int fd, const std::string& data, std::chrono::milliseconds time);

}  // namespace kernel
