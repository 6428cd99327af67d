// A file of the terminal file system behind a handle.
#pragma once

#include <string>

#include "kernel/object.h"
#include "unique_fd.h"

namespace kernel::detail {

class FileObject : public Object {
 public:
  FileObject(UniqueFd fd, DWORD access) : fd_(std::move(fd)), access_(access) {}

  BOOL read(LPVOID buffer, DWORD size, LPDWORD done) override;
  BOOL write(LPCVOID buffer, DWORD size, LPDWORD done) override;
  DWORD seek(LONG distance, PLONG distance_high, DWORD method) override;
  DWORD size(LPDWORD size_high) override;
  BOOL flush() override;
  BOOL io_control(DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                  LPDWORD returned) override;

 private:
  UniqueFd fd_;
  DWORD access_;
};

// Open a host file for CreateFile with the platform's access, share mode and
// disposition; sets the last error and returns INVALID_HANDLE_VALUE on failure.
HANDLE open_file(const std::string& host_path, DWORD access, DWORD share, DWORD disposition,
                 DWORD flags);

// Take the share lock of an opener: exclusive for share mode 0, else shared.
// False (errno EWOULDBLOCK) when another opener's lock conflicts.
bool take_share_lock(int fd, DWORD share);

}  // namespace kernel::detail
