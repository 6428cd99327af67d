// The client connections of a device server, each served on a thread of its own.
// The server's mutex guards the list.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

struct Connection {
  int fd = -1;
  std::thread thread;
  bool done = false;  // its thread has finished; the server reaps it
};

using Connections = std::list<Connection>;

// With the lock held: serves fd on a thread of its own, or closes it at once (the
// client sees the end of the stream) when `most` are served already, and says so
// in termsim's log (standard error), naming the server by its socket's path.
void admit(Connections& connections, size_t most, int fd, const std::string& server,
           const std::function<void(Connection&)>& serve);

// Joins the threads of the connections that are done and closes the descriptors
// still open; holds `mutex` only while it picks them out.
void reap_finished(std::mutex& mutex, Connections& connections);

}  // namespace sim
