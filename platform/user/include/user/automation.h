// UI automation: every program serves a Unix socket $TERMINAL_ROOT/run/ui/<pid>.sock.
//
// One request per connection: a line of tab-separated UTF-8 fields ending in "\n".
// The reply is "ok\n" and the result, or "error\t<code>\t<text>\n" where code 2
// means a missing window or control and 1 any other failure. Only peers of the
// same user are served. Requests (ID: a control id of the top-most visible window):
//   info                          -> "<pid>\t<program>\n"
//   windows                       -> "<pid>\t<program>\t<class>\t<caption>\t<visible|hidden>\n" per window
//   text ID | check ID | lines ID | shown ID | enabled ID
//   click ID | tap X Y | drag X1 Y1 X2 Y2 | key enter|esc
//   post MESSAGE WPARAM LPARAM    (a number, or the name of a registered message)
//   screenshot                    -> PNG bytes
//   route post|send WINDOW MESSAGE WPARAM LPARAM   (a window of this process by id)
#pragma once

#include <string>
#include <vector>

namespace user::automation {

// Serve this process's endpoint (idempotent); stop() removes it.
bool start();
void stop();

// Client side.
struct Endpoint {
  int pid = 0;
  std::string path;
};
// Live endpoints of the terminal root.
std::vector<Endpoint> endpoints();
// Send one request; returns 0 with the body, the error code (1, 2) with the error
// text, or -1 when the endpoint cannot be reached.
int request(const std::string& socket_path, const std::string& line, std::string& body,
            int timeout_ms = 10000);
std::string endpoint_path(int pid);

}  // namespace user::automation
