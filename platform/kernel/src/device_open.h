// CreateFile of a device name ("COM2:", "SCM1:").
#pragma once

#include <string_view>

#include "wintypes.h"

namespace kernel::detail {

// Opens the entry of the name in $ROOT/dev: connects to a served device, or
// hands a character device to its area's opener. Sets the last error.
HANDLE open_device(std::wstring_view name, DWORD access, DWORD share);

}  // namespace kernel::detail
