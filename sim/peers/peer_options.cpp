/*
 * Parses a peer's option words by consuming them: each lookup erases its name and any value it
 * took, so finish() can name the first word nothing asked for, after any error text set along the
 * way. Only the first occurrence of a name is found.
 */
#include <algorithm>
#include <charconv>

#include "peer.h"

namespace sim {

bool PeerOptions::flag(const std::string& name) {
  auto it = std::find(words_.begin(), words_.end(), name);
  if (it == words_.end()) return false;
  words_.erase(it);
  return true;
}

// A name with no following word is erased alone; a value that fails to parse or lies outside
// min..max is erased with its name and leaves value unchanged, e.g. "--records 1000" with max 999.
bool PeerOptions::number(const std::string& name, long& value, long min, long max) {
  auto it = std::find(words_.begin(), words_.end(), name);
  if (it == words_.end()) return false;
  if (std::next(it) == words_.end()) {
    error_ = name + " needs a number";
    words_.erase(it);
    return false;
  }
  const std::string& text = *std::next(it);
  long parsed = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  bool ok = ec == std::errc() && end == text.data() + text.size() && parsed >= min && parsed <= max;
  if (!ok) error_ = name + " takes a number from " + std::to_string(min) + " to " + std::to_string(max);
  words_.erase(it, it + 2);
  if (ok) value = parsed;
  return ok;
}

bool PeerOptions::text(const std::string& name, std::string& value) {
  auto it = std::find(words_.begin(), words_.end(), name);
  if (it == words_.end()) return false;
  if (std::next(it) == words_.end()) {
    error_ = name + " needs a value";
    words_.erase(it);
    return false;
  }
  value = *std::next(it);
  words_.erase(it, it + 2);
  return true;
}

std::string PeerOptions::finish() const {
  if (!error_.empty()) return error_;
  if (!words_.empty()) return "unknown option " + words_.front();
  return {};
}

}  // namespace sim
