// The program's end of a simulated serial port, opened raw at a given speed, as a
// test that plays the program uses it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "eventually.h"

namespace testing_support {

class ProgramEnd {
 public:
  ProgramEnd(const std::filesystem::path& entry, speed_t speed) {
    fd_ = open(entry.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~ProgramEnd() {
    if (fd_ >= 0) close(fd_);
  }
  ProgramEnd(const ProgramEnd&) = delete;
  ProgramEnd& operator=(const ProgramEnd&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // True when every byte went.
  bool write_bytes(const std::vector<uint8_t>& bytes) {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Reads into `text` until `done(text)` holds or `limit` has passed; the last look.
  template <std::predicate<const std::string&> Done>
  bool read_until(std::string& text, Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return eventually(
        [&] {
          pollfd p{fd_, POLLIN, 0};
          if (poll(&p, 1, 100) > 0) {
            char buffer[512];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) text.append(buffer, static_cast<size_t>(n));
          }
          return done(text);
        },
        limit, std::chrono::steady_clock::duration::zero());
  }
  bool read_until(std::string& text, const std::string& want, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return read_until(text, [&](const std::string& t) { return t.find(want) != std::string::npos; }, limit);
  }
  // Reads until `count` bytes have come or `limit` has passed.
  std::string read_bytes(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::string got;
    read_until(got, [&](const std::string& t) { return t.size() >= count; }, limit);
    return got;
  }

 private:
  int fd_ = -1;
};

}  // namespace testing_support
