/*
 * Installs a kernel debug sink while the object lives; each write is stored under the mutex and
 * copied to any given journal, and readers copy or join the writes under that same lock.
 */
#include "debug_capture.h"

#include "kernel/debug.h"

namespace testing_support {

DebugCapture::DebugCapture(Journal* journal) : journal_(journal) {
  kernel::set_debug_sink([this](std::string_view text) {
    {
      std::lock_guard lock(mutex_);
      writes_.emplace_back(text);
    }
    if (journal_) journal_->add("debug " + std::string(text));
  });
}

DebugCapture::~DebugCapture() { kernel::set_debug_sink(nullptr); }

std::vector<std::string> DebugCapture::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::string DebugCapture::text() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const std::string& w : writes_) out += w;
  return out;
}

size_t DebugCapture::count(const std::string& part) const {
  const std::string all = text();
  size_t n = 0;
  // Each search resumes past the whole match, so "aa" counts twice in "aaaa", not three times.
  for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace testing_support
