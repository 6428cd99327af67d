// Expected call logs, built from the steps of the menu's termination pass.
#pragma once

#include <string>
#include <vector>

namespace menu_testing {

using Log = std::vector<std::string>;

inline Log operator+(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Log times(int n, const Log& steps) {
  Log out;
  for (int i = 0; i < n; ++i) out = out + steps;
  return out;
}

// A snapshot that finds `count` processes of the name and ends them.
inline Log ends(int count) { return Log{"snapshot"} + times(count, {"terminate"}); }
// An attempt that fails (nobody of that name, or no snapshot), and its pause.
inline Log fails() { return {"snapshot", "sleep 1000"}; }
inline Log pause_after() { return {"sleep 1000"}; }

}  // namespace menu_testing
