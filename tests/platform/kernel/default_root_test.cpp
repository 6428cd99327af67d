// The default terminal root is private to the user: the runtime folder, else the
// user's own cache folder, never a guessable name in the shared temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kernel/paths.h"

namespace {

class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedEnv() {
    if (value_)
      setenv(name_, value_->c_str(), 1);
    else
      unsetenv(name_);
  }
  void set(const char* value) {
    if (value)
      setenv(name_, value, 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

TEST(DefaultRoot, PrivateToTheUser) {
  struct Case {
    const char* runtime;
    const char* cache;
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"/run/user/1000", nullptr, "/home/u", "/run/user/1000/terminal-root"},
      {nullptr, "/home/u/.c", "/home/u", "/home/u/.c/terminal-root"},
      {nullptr, nullptr, "/home/u", "/home/u/.cache/terminal-root"},
      {"", "", "/home/u", "/home/u/.cache/terminal-root"},
  };
  SavedEnv runtime("XDG_RUNTIME_DIR"), cache("XDG_CACHE_HOME"), home("HOME");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    runtime.set(c.runtime);
    cache.set(c.cache);
    home.set(c.home);
    EXPECT_EQ(kernel::default_terminal_root(), c.expected);
  }
  // Without a home in the environment the account's own home serves.
  runtime.set(nullptr);
  cache.set(nullptr);
  home.set(nullptr);
  const std::string fallback = kernel::default_terminal_root();
  EXPECT_EQ(fallback.rfind("/tmp", 0), std::string::npos) << fallback;
  EXPECT_NE(fallback.find("/.cache/terminal-root"), std::string::npos) << fallback;
}

}  // namespace
