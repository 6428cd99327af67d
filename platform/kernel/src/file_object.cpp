// Files on the host behind platform handles: open with share locks, read,
// write, seek, size and flush.
#include "file_object.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "kernel/host_error.h"
#include "winbase.h"

namespace kernel::detail {
namespace {

// Maps the platform access bits to open's access mode. GENERIC_READ with GENERIC_WRITE gives
// O_RDWR, GENERIC_WRITE alone gives O_WRONLY, and anything else, even an access of 0, gives
// O_RDONLY.
int open_flags(DWORD access) {
  const bool r = access & GENERIC_READ;
  const bool w = access & GENERIC_WRITE;
  if (r && w) return O_RDWR;
  if (w) return O_WRONLY;
  return O_RDONLY;
}

// Sets the last error from an errno value and returns FALSE, for the one-line failure returns
// below.
BOOL fail(int error) {
  set_last_error_from_errno(error);
  return FALSE;
}

}  // namespace

bool take_share_lock(int fd, DWORD share) {
  // flock locks the open file description, so the lock lasts until every descriptor of that open
  // is closed. Any nonzero share mode takes a shared lock, so openers that each allow sharing can
  // coexist, while share mode 0 conflicts with every other opener. LOCK_NB turns a conflict into
  // EWOULDBLOCK instead of a wait, and EINTR is retried.
  const int op = (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(fd, op) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

BOOL FileObject::read(LPVOID buffer, DWORD size, LPDWORD done) {
  if (done) *done = 0;
  // The check uses the access given at open, not the descriptor's mode.
  if (!(access_ & GENERIC_READ)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto* p = static_cast<char*>(buffer);
  DWORD total = 0;
  // Reads until size bytes arrive or end of file, retrying on EINTR. Example: size 100 with 30
  // bytes left reads 30, then gets 0, and returns TRUE with done 30. An error after some bytes
  // reports them in done and fails.
  while (total < size) {
    const ssize_t n = ::read(fd_.get(), p + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      return fail(errno);
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    total += static_cast<DWORD>(n);
  }
  if (done) *done = total;
  return TRUE;
}

BOOL FileObject::write(LPCVOID buffer, DWORD size, LPDWORD done) {
  if (done) *done = 0;
  if (!(access_ & GENERIC_WRITE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const auto* p = static_cast<const char*>(buffer);
  DWORD total = 0;
  // A short write goes on with the remaining bytes, so success means all size bytes were written.
  // On an error, done holds the bytes written before it.
  while (total < size) {
    const ssize_t n = ::write(fd_.get(), p + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      return fail(errno);
    }
    total += static_cast<DWORD>(n);
  }
  if (done) *done = total;
  return TRUE;
}

DWORD FileObject::seek(LONG distance, PLONG distance_high, DWORD method) {
  int64_t offset = distance;
  // With a high part, the low 32 bits of distance are taken unsigned and joined under it into one
  // signed 64-bit offset: distance 16 with high -1 gives 0xFFFFFFFF00000010, which is -4294967280.
  // Without a high part, distance is sign-extended, so -5 stays -5.
  if (distance_high)
    offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                                  static_cast<uint32_t>(distance));
  // base stays 0 for FILE_BEGIN. A failing lseek or fstat leaves it at -1 with errno set, which
  // the next check catches.
  int64_t base = 0;
  if (method == FILE_CURRENT) {
    base = ::lseek(fd_.get(), 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st;
    base = ::fstat(fd_.get(), &st) == 0 ? st.st_size : -1;
  } else if (method != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    set_last_error_from_errno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t target;
  if (__builtin_add_overflow(base, offset, &target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // These checks all come before the final lseek, so a refused move leaves the position unchanged.
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // Without a high part the position must fit the low one.
  if (!distance_high && target >= static_cast<int64_t>(INVALID_SET_FILE_POINTER)) {
    // Example: FILE_END on a file of 4294967295 bytes with distance 0 is refused here, because
    // that position equals INVALID_SET_FILE_POINTER.
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(fd_.get(), target, SEEK_SET) < 0) {
    set_last_error_from_errno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  // Example: a target of 0x100000005 sets *distance_high to 1 and returns 5.
  if (distance_high) *distance_high = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  SetLastError(ERROR_SUCCESS);  // tells a low part of 0xFFFFFFFF from a failure
  return static_cast<DWORD>(target & 0xFFFFFFFFu);
}

// Splits st_size into two 32-bit halves: 0x140000000 bytes gives a low part of 0x40000000 and a
// *size_high of 1. Without size_high, the high half is dropped. The last error is set to
// ERROR_SUCCESS so that a low part equal to INVALID_FILE_SIZE can be told apart from a failure.
DWORD FileObject::size(LPDWORD size_high) {
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) {
    set_last_error_from_errno(errno);
    return INVALID_FILE_SIZE;
  }
  const auto bytes = static_cast<uint64_t>(st.st_size);
  if (size_high) *size_high = static_cast<DWORD>(bytes >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(bytes & 0xFFFFFFFFu);
}

BOOL FileObject::flush() {
  // fsync fails with EINVAL on descriptors that cannot be synced, such as pipes; that case counts
  // as success.
  if (::fsync(fd_.get()) != 0 && errno != EINVAL) return fail(errno);
  return TRUE;
}

// Files take no control codes: every call fails with ERROR_NOT_SUPPORTED.
BOOL FileObject::io_control(DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD returned) {
  if (returned) *returned = 0;
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

HANDLE open_file(const std::string& host_path, DWORD access, DWORD share, DWORD disposition,
                 DWORD flags) {
  // Only the five dispositions from CREATE_NEW to TRUNCATE_EXISTING are accepted, and
  // TRUNCATE_EXISTING only with write access.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // O_NONBLOCK keeps a fifo's open from blocking; it is cleared after the open.
  const int base = open_flags(access) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // The mode matters only when open creates the file, and the umask applies to it. open still
  // grants the requested access to a file it has just created, even when the mode is 0444.
  const mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  const char* path = host_path.c_str();
  bool existed = false;
  UniqueFd fd;
  if (disposition == CREATE_NEW) {
    fd.reset(::open(path, base | O_CREAT | O_EXCL, mode));
    // Other failures fall through to the common error mapping below.
    if (!fd && errno == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
  } else if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) {
    // Create, or open what is there; a file removed in between is created again.
    for (int attempt = 0; attempt < 4 && !fd; ++attempt) {
      // The exclusive create tells whether the file is new. On EEXIST a plain open follows, and if
      // that hits ENOENT the loop tries again, at most 4 times in all. existed is true only when
      // the plain open succeeded.
      fd.reset(::open(path, base | O_CREAT | O_EXCL, mode));
      if (fd || errno != EEXIST) break;
      fd.reset(::open(path, base));
      existed = static_cast<bool>(fd);
      if (!fd && errno != ENOENT) break;
    }
  } else {
    // OPEN_EXISTING and TRUNCATE_EXISTING never create, so a missing file gives ENOENT, which
    // error_from_errno maps.
    fd.reset(::open(path, base));
    existed = static_cast<bool>(fd);
  }
  if (!fd) {
    // A file to be created whose folder is missing: the path is not found.
    const bool creating = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    SetLastError(creating && errno == ENOENT ? ERROR_PATH_NOT_FOUND : error_from_errno(errno));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // open succeeds on a directory opened read-only, so directories are refused here.
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  if (!take_share_lock(fd.get(), share)) {
    // EWOULDBLOCK means another handle's lock conflicts with this share mode.
    SetLastError(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : error_from_errno(errno));
    return INVALID_HANDLE_VALUE;
  }
  // Truncate only once the lock is ours: a refused opener must not harm the file.
  const bool truncate = (disposition == CREATE_ALWAYS && existed) || disposition == TRUNCATE_EXISTING;
  // Only regular files are truncated. When ftruncate fails, for example on a descriptor opened
  // without write access under CREATE_ALWAYS, the file is truncated by path instead.
  if (truncate && S_ISREG(st.st_mode) && ::ftruncate(fd.get(), 0) != 0 &&
      ::truncate(path, 0) != 0) {
    set_last_error_from_errno(errno);
    return INVALID_HANDLE_VALUE;
  }
  // Clears every write bit of a truncated file and keeps the rest, so mode 0644 becomes 0444. A
  // newly created file already got 0444 from open.
  if (truncate && (flags & FILE_ATTRIBUTE_READONLY)) ::fchmod(fd.get(), st.st_mode & 07555);
  // The FileObject takes the descriptor, and the share lock tied to its open, for the life of the
  // handle.
  HANDLE handle = insert_handle(std::make_shared<FileObject>(std::move(fd), access));
  // CREATE_ALWAYS and OPEN_ALWAYS report ERROR_ALREADY_EXISTS alongside a valid handle when the
  // file was there before.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return handle;
}

}  // namespace kernel::detail
