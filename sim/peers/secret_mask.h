// Finds the PIN of "SET BT AUTH <mode> <PIN>" in a byte stream, chunk by chunk,
// so that the traffic view can hide it. The PIN runs to the next CR, LF, NUL,
// space or frame start.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

class SecretMask {
 public:
  // Marks in hidden (one flag per byte, same size as bytes) the PIN's bytes.
  void scan(std::span<const uint8_t> bytes, std::vector<bool>& hidden);

 private:
  enum class State { prefix, mode, pin };
  State state_ = State::prefix;
  size_t matched_ = 0;
};

}  // namespace sim
