// Entries of the terminal file system: attributes, deletion and folders.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "kernel/hooks.h"
#include "kernel/host_error.h"
#include "kernel/paths.h"
#include "unique_fd.h"
#include "winbase.h"

namespace {

// Host path of a platform path, or false with the last error set.
bool host_path(LPCWSTR name, std::string& host) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (const DWORD error = kernel::map_path(name, host); error != ERROR_SUCCESS) {
    SetLastError(error);
    return false;
  }
  return true;
}

// Read-only means no write bit for anyone: 0444 is read-only, while 0644 is not.
bool read_only(const struct stat& st) { return (st.st_mode & 0222) == 0; }

}  // namespace

DWORD GetFileAttributes(LPCWSTR lpFileName) {
  std::string host;
  if (!host_path(lpFileName, host)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    // ENOTDIR means a component of the path is a file, so it is reported as a missing path. stat
    // follows symbolic links.
    SetLastError(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : kernel::error_from_errno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (read_only(st)) attributes |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL is returned only alone, for a writable entry that is not a directory.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL DeleteFile(LPCWSTR lpFileName) {
  // The hook sees every call before any check, even one with a null name, and its result is not
  // used.
  if (kernel::CallHooks* hooks = kernel::call_hooks()) hooks->delete_called(lpFileName);
  std::string host;
  if (!host_path(lpFileName, host)) return FALSE;
  struct stat st;
  // lstat examines a symbolic link itself, and unlink then removes the link, not its target.
  if (::lstat(host.c_str(), &st) != 0) {
    kernel::set_last_error_from_errno(errno);
    return FALSE;
  }
  if (S_ISDIR(st.st_mode) || read_only(st)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A file that some handle holds open is not deleted.
  if (S_ISREG(st.st_mode)) {
    kernel::detail::UniqueFd fd(::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    // Any handle's share lock, shared or exclusive, blocks this exclusive probe. If the open fails
    // or the probe succeeds, the delete goes on; the probe's lock goes away when fd closes.
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
  }
  if (::unlink(host.c_str()) != 0) {
    kernel::set_last_error_from_errno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectory(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  std::string host;
  if (!host_path(lpPathName, host)) return FALSE;
  if (::mkdir(host.c_str(), 0777) != 0) {
    // ENOENT means the parent folder is missing. The umask reduces the mode 0777.
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : kernel::error_from_errno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectory(LPCWSTR lpPathName) {
  std::string host;
  if (!host_path(lpPathName, host)) return FALSE;
  // The root is refused only when the mapped string equals terminal_root exactly.
  if (host == kernel::terminal_root()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::rmdir(host.c_str()) != 0) {
    // rmdir removes only empty directories. ENOTDIR, from a file in the path or at its end, is
    // reported as a missing path.
    SetLastError(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : kernel::error_from_errno(errno));
    return FALSE;
  }
  return TRUE;
}
