// The platform error code for a host errno value.
#pragma once

#include "../wintypes.h"

namespace kernel {

// ERROR_GEN_FAILURE for a value the table does not know.
DWORD error_from_errno(int error);

// SetLastError(error_from_errno(error)).
void set_last_error_from_errno(int error);

}  // namespace kernel
