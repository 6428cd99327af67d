// The debug channel captured while the object lives, one entry per write; each
// write may also go to a journal as "debug <text>".
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "journal.h"

namespace testing_support {

class DebugCapture {
 public:
  explicit DebugCapture(Journal* journal = nullptr);
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  std::vector<std::string> writes() const;
  std::string text() const;  // every write joined
  bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
  size_t count(const std::string& part) const;  // occurrences that do not overlap

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> writes_;
  Journal* journal_;
};

}  // namespace testing_support
