// What the camera harnesses share: the input read as a script, memfds lent or
// sent, raw datagrams, and the descriptors open in the process.
#pragma once

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <vector>

#include "media/camera_protocol.h"
#include "media/shared_memory.h"

namespace fuzzing {

// The input taken a byte or a word at a time; zeros once it has run out.
class Script {
 public:
  Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  uint8_t byte() {
    if (!size_) return 0;
    --size_;
    return *data_++;
  }
  uint32_t word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>(byte()) << (8 * i);
    return w;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// poll(2) that a signal does not cut short (libFuzzer's timer sends them); -1
// waits without end.
inline int poll_for(pollfd* fds, nfds_t count, int timeout_ms) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int left = -1;
    if (timeout_ms >= 0)
      left = static_cast<int>(std::max<long long>(
          0, std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count()));
    const int rc = ::poll(fds, count, left);
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

inline size_t open_descriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

// A memfd of `bytes`, sealed as the platform lends memory or not sealed at all.
inline int memory(size_t bytes, bool sealed) {
  if (sealed) return media::create_sealed_memory(bytes, "fuzz");
  const int fd = ::memfd_create("fuzz", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One datagram of these words (and `extra` bytes more), with fd when not -1;
// any length, so that a peer also sees what the protocol never sends.
inline void send_raw(int socket, const std::vector<uint32_t>& words, size_t extra, int fd) {
  std::vector<unsigned char> bytes(words.size() * 4 + extra, 0xA5);
  if (!words.empty()) std::memcpy(bytes.data(), words.data(), words.size() * 4);
  (void)camproto::send_datagram(socket, bytes.data(), bytes.size(), fd, true);
}

}  // namespace fuzzing
