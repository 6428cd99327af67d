/*
 * Reads where the entry points and unlinks it only on an exact match; a missing entry or one that
 * is not a link stays.
 */
#include "device_link.h"

#include <limits.h>
#include <unistd.h>

namespace sim {

void remove_link_to(const std::string& entry, const std::string& target) {
  char current[PATH_MAX];
  const ssize_t n = readlink(entry.c_str(), current, sizeof current - 1);
  if (n >= 0 && std::string(current, static_cast<size_t>(n)) == target) unlink(entry.c_str());
}

}  // namespace sim
