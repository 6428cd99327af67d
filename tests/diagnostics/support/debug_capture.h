// Collects the debug channel's text while the object lives.
#pragma once

#include <mutex>
#include <string>

#include "kernel/debug.h"

namespace omnicheck_testing {

// Captures the debug channel's text; the sink holds this, so copying is deleted, and the
// destructor clears the sink so it never writes into a freed capture.
class DebugCapture {
 public:
  DebugCapture() {
    // Each piece is appended under the mutex, so text from several threads lands whole and text()
    // never sees a half-appended string.
    kernel::set_debug_sink([this](std::string_view text) {
      std::lock_guard lock(mutex_);
      text_.append(text);
    });
  }
  ~DebugCapture() { kernel::set_debug_sink(nullptr); }
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
  size_t find(const std::string& part) const { return text().find(part); }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace omnicheck_testing
