// Reads the Bluetooth module's link byte by byte: plain text lines, each ended by
// CR (LF is skipped), until a start byte begins a frame; a start byte anywhere
// begins a new one. A frame whose trailer is wrong is dropped. After a frame the
// parser is back in text.
#pragma once

#include <optional>
#include <string>

#include "BtFrame.h"

class BtFrameParser {
 public:
  struct Item {
    bool framed;       // a frame; otherwise a text line
    BYTE link;         // the frame's link byte
    std::string text;  // the payload or the line without its CR
  };

  // What `b` completes, if anything.
  std::optional<Item> take(BYTE b);
  // Back to text, with nothing collected.
  void reset();

 private:
  enum class State { text, link, flags, length, payload, trailer };

  State state_ = State::text;
  std::string line_;
  BYTE link_ = 0;
  BYTE flags_ = 0;
  size_t length_ = 0;
  std::string payload_;
};
