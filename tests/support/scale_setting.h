// Sets TERMINAL_TIME_SCALE (null: unset) while it lives, and restores it.
#pragma once

#include <cstdlib>
#include <string>

#include "kernel/clock.h"

namespace testing_support {

class ScaleSetting {
 public:
  explicit ScaleSetting(const char* value) {
    // An earlier value, even an empty one, is saved so the destructor restores it rather than
    // unsetting it.
    if (const char* old = std::getenv("TERMINAL_TIME_SCALE")) saved_ = old, had_ = true;
    value ? setenv("TERMINAL_TIME_SCALE", value, 1) : unsetenv("TERMINAL_TIME_SCALE");
    // reset_scale follows every change of the variable, here and in the destructor.
    kernel::clock::reset_scale();
  }
  ~ScaleSetting() {
    had_ ? setenv("TERMINAL_TIME_SCALE", saved_.c_str(), 1) : unsetenv("TERMINAL_TIME_SCALE");
    kernel::clock::reset_scale();
  }
  ScaleSetting(const ScaleSetting&) = delete;
  ScaleSetting& operator=(const ScaleSetting&) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

}  // namespace testing_support
