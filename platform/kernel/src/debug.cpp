// The debug channel: one write per call to a test's sink, the file
// TERMINAL_DEBUG_LOG names, or standard error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <mutex>

#include "kernel/debug.h"
#include "kernel/text.h"
#include "no_destroy.h"
#include "winbase.h"

namespace kernel {
namespace {

struct Channel {
  std::mutex mutex;
  std::function<void(std::string_view)> sink;
};

Channel& channel() {
  static detail::NoDestroy<Channel> instance;
  return instance.get();
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void debug_write(std::wstring_view text) {
  if (text.empty()) return;
  const std::string bytes = to_utf8(text);
  Channel& c = channel();
  std::lock_guard lock(c.mutex);
  if (c.sink) {
    c.sink(bytes);
    return;
  }
  // Appending with one write keeps the lines of several processes apart too. The
  // log holds meter readings: owner-only.
  const char* log = std::getenv("TERMINAL_DEBUG_LOG");
  if (log && *log) {
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      write_all(fd, bytes);
      ::close(fd);
      return;
    }
  }
  write_all(STDERR_FILENO, bytes);
}

void set_debug_sink(std::function<void(std::string_view utf8)> sink) {
  Channel& c = channel();
  std::lock_guard lock(c.mutex);
  c.sink = std::move(sink);
}

}  // namespace kernel

void OutputDebugString(LPCWSTR lpOutputString) {
  if (lpOutputString) kernel::debug_write(lpOutputString);
}

void NKDbgPrintfW(LPCWSTR lpszFmt, ...) {
  if (!lpszFmt) return;
  va_list args;
  va_start(args, lpszFmt);
  const std::wstring text = kernel::vformat(lpszFmt, args);
  va_end(args);
  kernel::debug_write(text);
}
