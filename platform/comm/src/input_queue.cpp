/*
 * Holds line bytes in a ring: fill_from appends after the newest byte and take removes from head_.
 * Both work in contiguous runs that wrap at the ring's end. count_ stays at most limit_, except
 * after a resize below what is already queued.
 */
#include "input_queue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace comm {

InputQueue::InputQueue(size_t capacity)
    : limit_(std::max<size_t>(capacity, 1)), ring_(limit_) {}

InputQueue::Line InputQueue::fill_from(int fd) {
  while (count_ < limit_) {
    size_t tail = (head_ + count_) % ring_.size();
    // Room is bounded by both free capacity and the ring's end. With a ring of 8, head 6 and count
    // 1, tail is 7 and room is 1, and the next pass writes at 0.
    size_t room = std::min(limit_ - count_, ring_.size() - tail);
    ssize_t n = ::read(fd, ring_.data() + tail, room);
    if (n > 0) {
      count_ += static_cast<size_t>(n);
      if (static_cast<size_t>(n) < room) return Line::open;  // the line has no more now
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return Line::open;
    return Line::hung_up;  // end of file or an error: the other end is gone
  }
  return Line::open;
}

size_t InputQueue::take(uint8_t* out, size_t size) {
  size_t taken = 0;
  while (taken < size && count_ > 0) {
    size_t run = std::min({size - taken, count_, ring_.size() - head_});
    std::memcpy(out + taken, ring_.data() + head_, run);
    taken += run;
    head_ = (head_ + run) % ring_.size();
    count_ -= run;
  }
  return taken;
}

void InputQueue::clear() {
  head_ = 0;
  count_ = 0;
}

void InputQueue::resize(size_t capacity) {
  limit_ = std::max<size_t>(capacity, 1);
  // The new ring holds max(limit_, count_). Ten queued bytes resized to 4 keep all ten, and
  // fill_from reads nothing until fewer than 4 remain.
  std::vector<uint8_t> ring(std::max(limit_, count_));
  size_t count = count_;
  take(ring.data(), count);
  ring_ = std::move(ring);
  head_ = 0;
  count_ = count;
}

}  // namespace comm
