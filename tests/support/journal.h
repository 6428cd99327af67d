// A list of entries that several threads write in order ("scm 5001", "debug ...").
#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class Journal {
 public:
  // The entries go in together, with nothing of another thread between them.
  void add(std::initializer_list<std::string> entries) {
    std::lock_guard lock(mutex_);
    entries_.insert(entries_.end(), entries);
  }
  void add(std::string entry) { add({std::move(entry)}); }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

}  // namespace testing_support
