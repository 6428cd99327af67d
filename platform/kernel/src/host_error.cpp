// errno to platform error codes.
#include "kernel/host_error.h"

#include <cerrno>

#include "winbase.h"

namespace kernel {
namespace {

// One row of the table: a host errno value and the platform code it becomes. Several errno values
// may share one code.
struct Mapping {
  int error;
  DWORD code;
};

constexpr Mapping kMappings[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EWOULDBLOCK, ERROR_SHARING_VIOLATION},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {EBADF, ERROR_INVALID_HANDLE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EBUSY, ERROR_BUSY},
    {EIO, ERROR_GEN_FAILURE},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ECONNRESET, ERROR_BROKEN_PIPE},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    {ENXIO, ERROR_DEV_NOT_EXIST},
    {ENODEV, ERROR_DEV_NOT_EXIST},
    {ECONNREFUSED, ERROR_DEV_NOT_EXIST},
    {ESRCH, ERROR_INVALID_PARAMETER},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {ENOTTY, ERROR_NOT_SUPPORTED},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {EFAULT, ERROR_NOACCESS},
};

}  // namespace

// Searches the table in order and returns the code of the first matching row; errno 0 gives
// ERROR_SUCCESS.
DWORD error_from_errno(int error) {
  for (const Mapping& m : kMappings)
    if (m.error == error) return m.code;
  // Any errno without a row falls back to this generic failure code instead of passing a host
  // value through.
  return ERROR_GEN_FAILURE;
}

// Stores the mapped code as the calling thread's last error, where GetLastError then reads it.
void set_last_error_from_errno(int error) { SetLastError(error_from_errno(error)); }

}  // namespace kernel
