// A pty pair standing in for a serial line: $TERMINAL_ROOT/dev/<name> links to the
// slave, which the program opens as "<name>:"; the test plays the other end on
// the master. The fixture keeps a slave descriptor of its own, so the line stays
// up while the program closes and reopens its port, and sets the slave raw, so
// bytes pass unchanged.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "eventually.h"

namespace testing_support {

class PtyPair {
 public:
  using Bytes = std::vector<uint8_t>;

  // Links dev_folder/name to a fresh pty's slave.
  PtyPair(const std::filesystem::path& dev_folder, const std::string& name) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
    char path[128];
    if (ptsname_r(master_, path, sizeof path) != 0) std::abort();
    slave_path_ = path;
    slave_ = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) std::abort();
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    link_ = dev_folder / name;
    std::filesystem::create_symlink(slave_path_, link_);
  }
  ~PtyPair() {
    std::error_code ec;
    std::filesystem::remove(link_, ec);
    close(slave_);
    if (master_ >= 0) close(master_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // Closes the test's end: the program's writes to the line fail from now on.
  void hang_up() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  int master() const { return master_; }
  int slave() const { return slave_; }  // the fixture's own slave descriptor
  const std::string& slave_path() const { return slave_path_; }

  // Writes every byte to the line (waits while the line's buffer is full).
  void write(const Bytes& bytes) { write(bytes.data(), bytes.size()); }
  void write(std::string_view text) { write(text.data(), text.size()); }
  void write(const void* data, size_t size) {
    auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
      ssize_t n = ::write(master_, p, size);
      if (n > 0) {
        p += n;
        size -= static_cast<size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        std::abort();
      } else {
        pollfd fd{master_, POLLOUT, 0};
        poll(&fd, 1, 100);
      }
    }
  }

  // Reads until `count` bytes have come from the program or `limit` has passed.
  Bytes read(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    Bytes out;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
      uint8_t buffer[4096];
      size_t want = std::min(sizeof buffer, count - out.size());
      ssize_t n = ::read(master_, buffer, want);
      if (n > 0) {
        out.insert(out.end(), buffer, buffer + n);
        continue;
      }
      pollfd fd{master_, POLLIN, 0};
      poll(&fd, 1, 20);
    }
    return out;
  }

  // Bytes the program wrote and nobody has read yet, read now.
  Bytes read_pending() {
    Bytes out;
    uint8_t buffer[4096];
    ssize_t n;
    while ((n = ::read(master_, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    return out;
  }

  // Bytes queued on the program's side and not yet read by it.
  int queued_for_program() const {
    int n = 0;
    ioctl(slave_, FIONREAD, &n);
    return n;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::filesystem::path link_;
};

// Polls `condition` until it holds or `limit` passes; the result of the last look.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return eventually(condition, limit);
}

}  // namespace testing_support
