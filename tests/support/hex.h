// Bytes as text for test messages and checks: each byte "%02X" followed by
// `after`, "02 06 07 " by default; the programs' byte traces put ", " or ","
// after each byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

inline std::string hex(const Bytes& bytes, const std::string& after = " ") {
  std::string out;
  char item[4];
  for (uint8_t b : bytes) {
    std::snprintf(item, sizeof item, "%02X", b);
    out += item;
    out += after;
  }
  return out;
}

// Hex words between single blanks, as recorded exchanges are written: "02 06 07".
inline std::string hex_words(const Bytes& bytes) {
  std::string out = hex(bytes);
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace testing_support
