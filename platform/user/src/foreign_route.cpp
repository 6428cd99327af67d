// Messages to windows of other processes, routed through their automation endpoints.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "controls.h"
#include "kernel/local_socket.h"
#include "kernel/paths.h"
#include "user/automation.h"
#include "user/window.h"
#include "winbase.h"


namespace user {

// Builds one tab-separated line with the action, the window's foreign id, the message and both
// parameters, then sends it to the endpoint of the process that owns the window.
bool route_foreign(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, bool send, LRESULT* result) {
  std::string line = std::string("route\t") + (send ? "send" : "post") + "\t" + std::to_string(foreign_id(hwnd)) +
                     "\t" + std::to_string(message) + "\t" + std::to_string(wparam) + "\t" +
                     std::to_string(lparam);
  std::string body;
  int code = automation::request(automation::endpoint_path(foreign_pid(hwnd)), line, body);
  // Any nonzero code from the request is reported as an invalid window, whatever the cause.
  if (code != 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // The reply body is read as a base-10 number; a body that does not start with digits gives 0.
  if (result) *result = static_cast<LRESULT>(std::strtoll(body.c_str(), nullptr, 10));
  return true;
}

}  // namespace user
