// Client side of the UI automation endpoints ($TERMINAL_ROOT/run/ui/<pid>.sock);
// no window services and no GUI toolkit behind it, so that a tool starts fast.
// The requests and replies are described in user/automation.h.
#pragma once

#include <string>
#include <vector>

namespace user::automation {

struct Endpoint {
  int pid = 0;
  std::string path;
};
// Live endpoints of the terminal root, by pid; the entries of processes that are
// gone (a program killed by a signal leaves its socket) are dropped on the way.
std::vector<Endpoint> endpoints();
// Only drops those entries.
void drop_stale_endpoints();
// Send one request; returns 0 with the body, the error code (1, 2) with the error
// text, or -1 when the endpoint cannot be reached.
int request(const std::string& socket_path, const std::string& line, std::string& body,
            int timeout_ms = 10000);
std::string endpoint_path(int pid);
// The name a process's endpoint gives as its program: the base name of its first
// argument ("Glimmet.exe"); empty when the process is gone.
std::string program_of(int pid);

}  // namespace user::automation
