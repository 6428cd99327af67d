/*
 * Sends every V4L2 system call through a replaceable V4l2Io. Its base methods forward straight to
 * the POSIX calls, and v4l2_io() returns whichever object set_v4l2_io installed, or the built-in
 * forwarding instance when none is.
 */
#include "media/v4l2_io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

namespace media {
namespace {

V4l2Io g_system_io;
std::atomic<V4l2Io*> g_io{nullptr};

}  // namespace

int V4l2Io::open(const char* path, int flags) { return ::open(path, flags); }
int V4l2Io::close(int fd) { return ::close(fd); }
int V4l2Io::ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
void* V4l2Io::mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return ::mmap(address, length, protection, flags, fd, offset);
}
int V4l2Io::munmap(void* address, size_t length) { return ::munmap(address, length); }
int V4l2Io::poll(pollfd* fds, nfds_t count, int timeout) { return ::poll(fds, count, timeout); }

// Passing nullptr goes back to the built-in instance. The caller must keep an installed object
// alive for as long as it stays installed.
void set_v4l2_io(V4l2Io* io) { g_io = io; }

V4l2Io& v4l2_io() {
  V4l2Io* io = g_io.load();
  return io ? *io : g_system_io;
}

}  // namespace media
