/*
 * Keeps a bounded, mutex-guarded history of a port's passages. add trims each passage and appends
 * it, then drops the oldest entries until both the entry limit and the byte limit hold. format
 * renders the entries as timestamped hex lines, and clear empties the history.
 */
#include "traffic_log.h"

#include <cstdio>
#include <ctime>

namespace sim {

void TrafficLog::add(Direction direction, std::span<const uint8_t> bytes, std::vector<bool> hidden) {
  if (bytes.empty()) return;
  hidden.resize(bytes.size());
  // With the default 64 KiB limit, a 100 KiB passage keeps only its last 64 KiB, and hidden loses
  // the same number of leading flags so the two stay aligned.
  if (bytes.size() > max_bytes_) {  // only the end of a passage that large is kept
    bytes = bytes.last(max_bytes_);
    hidden.erase(hidden.begin(), hidden.end() - static_cast<std::ptrdiff_t>(max_bytes_));
  }
  std::lock_guard lock(mutex_);
  entries_.push_back({std::chrono::system_clock::now(), direction, Bytes(bytes.begin(), bytes.end()), std::move(hidden)});
  bytes_ += bytes.size();
  // The newest entry is never dropped for its bytes alone: once the older entries are gone, bytes_
  // equals its size, which the trim keeps within max_bytes_.
  while (entries_.size() > max_ || bytes_ > max_bytes_) {
    bytes_ -= entries_.front().bytes.size();
    entries_.pop_front();
  }
}

std::string TrafficLog::format() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& e : entries_) {
    auto since_epoch = e.when.time_since_epoch();
    std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    out += stamp;
    out += e.direction == Direction::to_peer ? " program>peer" : " peer>program";
    for (size_t i = 0; i < e.bytes.size(); ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", e.bytes[i]);
      out += e.hidden[i] ? " **" : hex;
    }
    out += '\n';
  }
  return out;
}

void TrafficLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  bytes_ = 0;
}

}  // namespace sim
