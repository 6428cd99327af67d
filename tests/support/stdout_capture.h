// File descriptor 1 captured in a file while the object lives.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace testing_support {

class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    char name[] = "/tmp/test-stdout-XXXXXX";
    file_ = mkstemp(name);
    if (file_ < 0) std::abort();
    unlink(name);
    saved_ = dup(1);
    dup2(file_, 1);
  }
  ~StdoutCapture() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    close(file_);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  size_t length() const {
    std::fflush(stdout);
    struct stat st {};
    fstat(file_, &st);
    return static_cast<size_t>(st.st_size);
  }
  std::string text() const {
    size_t size = length();
    std::string out(size, '\0');
    ssize_t n = pread(file_, out.data(), size, 0);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }

 private:
  int saved_ = -1;
  int file_ = -1;
};

// What `call` printed on standard output. Only the call is captured: what the test
// framework prints about a failure afterwards stays on standard output.
template <class Call>
std::string stdout_of(Call&& call) {
  StdoutCapture capture;
  std::forward<Call>(call)();
  return capture.text();
}

}  // namespace testing_support
