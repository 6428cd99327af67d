// The calls through which the capture source reaches a V4L2 node. Tests put a
// fake driver behind them.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

namespace media {

class V4l2Io {
 public:
  virtual ~V4l2Io() = default;
  virtual int open(const char* path, int flags);
  virtual int close(int fd);
  virtual int ioctl(int fd, unsigned long request, void* arg);
  virtual void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);
  virtual int munmap(void* address, size_t length);
  virtual int poll(pollfd* fds, nfds_t count, int timeout);
};

// Null restores the system's calls. The object must outlive every capture source
// that may use it.
void set_v4l2_io(V4l2Io* io);
V4l2Io& v4l2_io();

}  // namespace media
