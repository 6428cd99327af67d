/*
 * Finds the PIN of a SET BT AUTH command in a byte stream so it can be masked. scan moves each
 * byte through three states, and state_ and matched_ carry over between calls, so a command split
 * across two reads is still found.
 */
#include "secret_mask.h"

#include <string_view>

namespace sim {

namespace {

constexpr std::string_view kPrefix = "SET BT AUTH ";

bool ends_pin(uint8_t b) { return b == '\r' || b == '\n' || b == '\0' || b == ' ' || b == 0xBF; }

}  // namespace

void SecretMask::scan(std::span<const uint8_t> bytes, std::vector<bool>& hidden) {
  hidden.resize(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case State::prefix:
        // The prefix repeats none of its own beginnings but its first letter.
        if (b == static_cast<uint8_t>(kPrefix[matched_]))
          ++matched_;
        else
          matched_ = b == static_cast<uint8_t>(kPrefix[0]) ? 1 : 0;
        if (matched_ == kPrefix.size()) state_ = State::mode, matched_ = 0;
        break;
      case State::mode:
        if (b == ' ')
          state_ = State::pin;
        else if (ends_pin(b))
          state_ = State::prefix;
        break;
      // Only the PIN's own bytes are flagged. The mode before it and the byte that ends it stay
      // visible, so "SET BT AUTH 1 1234\r" hides just 1234.
      case State::pin:
        if (ends_pin(b)) {
          state_ = State::prefix;
          matched_ = b == static_cast<uint8_t>(kPrefix[0]) ? 1 : 0;
        } else {
          hidden[i] = true;
        }
        break;
    }
  }
}

}  // namespace sim
