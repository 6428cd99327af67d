// A port's input queue, as a serial driver keeps one: bytes taken from the line
// and not yet read by the program, at most `capacity` of them. What the line
// holds beyond that stays on the line until the program has read some.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace comm {

class InputQueue {
 public:
  enum class Line { open, hung_up };

  explicit InputQueue(size_t capacity);

  size_t size() const { return count_; }
  size_t capacity() const { return limit_; }
  bool empty() const { return count_ == 0; }

  // Moves what the line (a non-blocking descriptor) has into the free space.
  Line fill_from(int fd);
  // Takes up to `size` bytes, oldest first; returns how many.
  size_t take(uint8_t* out, size_t size);
  void clear();
  // A new capacity (at least 1); bytes already queued are kept, even beyond it.
  void resize(size_t capacity);

 private:
  size_t limit_;
  std::vector<uint8_t> ring_;  // at least limit_ long
  size_t head_ = 0;   // oldest byte
  size_t count_ = 0;
};

}  // namespace comm
