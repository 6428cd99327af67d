// Process-wide state that must outlive every other static: detached threads and
// handles closed during exit still use it, so it is never destroyed.
#pragma once

#include <new>
#include <utility>

namespace kernel::detail {

template <class T>
class NoDestroy {
 public:
  template <class... Args>
  explicit NoDestroy(Args&&... args) {
    std::construct_at(&value_, std::forward<Args>(args)...);
  }
  ~NoDestroy() {}
  NoDestroy(const NoDestroy&) = delete;
  NoDestroy& operator=(const NoDestroy&) = delete;

  T& get() { return value_; }
  T* operator->() { return &value_; }

 private:
  union {
    T value_;
  };
};

}  // namespace kernel::detail
