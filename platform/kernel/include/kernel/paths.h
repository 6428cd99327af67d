// The terminal file system on the host: platform paths under TERMINAL_ROOT.
#pragma once

#include <string>
#include <string_view>

#include "../wintypes.h"

namespace kernel {

// Host path of the terminal root (TERMINAL_ROOT, else the default root).
const std::string& terminal_root();
// Default root the run script prepares when TERMINAL_ROOT is not set: in the
// user's runtime folder, else under the user's home, never in a shared folder.
std::string default_terminal_root();
// Forget the cached root, so that a changed TERMINAL_ROOT takes effect (tests).
void reset_terminal_root();

// Map a platform path ("\A\B", names matched without regard to case) to a host
// path. The last component need not exist. Returns ERROR_SUCCESS, or
// ERROR_ACCESS_DENIED for a path that would leave the root, ERROR_PATH_NOT_FOUND
// when a folder on the way is missing, ERROR_INVALID_NAME for an empty path.
DWORD map_path(std::wstring_view platform_path, std::string& host_path);

// Host path of the device entry of a device name such as "COM2:" ($ROOT/dev/COM2).
std::string device_entry(std::wstring_view device_name);
bool is_device_name(std::wstring_view name);

// Host folder for run-time state of this root ($ROOT/run), created on demand.
std::string run_folder();

}  // namespace kernel
