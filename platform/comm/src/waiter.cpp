// Waiters on eventfd: cheap to poll beside the port's descriptor.
#include "waiter.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace comm {

Waiter& Waiter::current() {
  thread_local Waiter waiter;
  return waiter;
}

Waiter::Waiter() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Waiter::~Waiter() {
  if (fd_ >= 0) close(fd_);
}

void Waiter::wake() {
  uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Waiter::drain() {
  uint64_t count = 0;
  while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace comm
