// Bytes as text for test messages and checks: "02 06 07 ", each byte "%02X ".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

inline std::string hex(const Bytes& bytes) {
  std::string out;
  char item[4];
  for (uint8_t b : bytes) {
    std::snprintf(item, sizeof item, "%02X ", b);
    out += item;
  }
  return out;
}

}  // namespace testing_support
