/*
 * Turns the module's byte stream into text lines and frames, one byte per call. State moves from
 * link through flags, length and payload to the trailer, then back to text.
 */
#include "BtFrameParser.h"

std::optional<BtFrameParser::Item> BtFrameParser::take(BYTE b) {
  // Checked before the state, so a 0xBF inside a payload also restarts the frame.
  if (b == BT_FRAME_START) {
    state_ = State::link;
    payload_.clear();
    return std::nullopt;
  }
  switch (state_) {
    case State::text:
      if (b == '\r') {
        Item line{false, 0, std::move(line_)};
        line_.clear();
        return line;
      }
      // Text is dropped when a frame starts, since the trailer clears line_.
      if (b != '\n') line_ += static_cast<char>(b);
      break;
    case State::link:
      link_ = b;
      state_ = State::flags;
      break;
    case State::flags:
      flags_ = b;
      state_ = State::length;
      break;
    case State::length:
      length_ = static_cast<size_t>(bt_payload_length(flags_, b));
      // A zero length skips straight to the trailer.
      state_ = length_ == 0 ? State::trailer : State::payload;
      break;
    case State::payload:
      payload_ += static_cast<char>(b);
      if (payload_.size() == length_) state_ = State::trailer;
      break;
    case State::trailer:
      // Back to text whether or not the trailer matches; a wrong trailer drops the frame.
      state_ = State::text;
      line_.clear();
      if (b == bt_trailer(link_)) return Item{true, link_, std::move(payload_)};
      break;
  }
  return std::nullopt;
}

// payload_ is not cleared here; the next start byte clears it.
void BtFrameParser::reset() {
  state_ = State::text;
  line_.clear();
}
