/*
 * Admits client descriptors into a list of connections, each served on its own thread, and reaps
 * those marked done. A serving thread keeps a reference to its own list node, which stays valid
 * because list nodes never move, even when splice moves other nodes.
 */
#include "connections.h"

#include <unistd.h>

#include <cstdio>

namespace sim {

void admit(Connections& connections, size_t most, int fd, const std::string& server,
           const std::function<void(Connection&)>& serve) {
  if (connections.size() >= most) {
    std::fprintf(stderr, "termsim: %s refused a client: all %zu connections are taken\n", server.c_str(), most);
    ::close(fd);
    return;
  }
  Connection& c = connections.emplace_back();
  c.fd = fd;
  c.thread = std::thread([serve, &c] { serve(c); });
}

void reap_finished(std::mutex& mutex, Connections& connections) {
  Connections finished;
  {
    std::lock_guard lock(mutex);
    for (auto it = connections.begin(); it != connections.end();) {
      const auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), connections, it);
      it = next;
    }
  }
  for (Connection& c : finished) {
    // join waits for the thread to return, which it may not have done yet when done is first seen.
    c.thread.join();
    if (c.fd >= 0) ::close(c.fd);
  }
}

}  // namespace sim
