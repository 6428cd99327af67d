// Memory shared by every process of one terminal root: a file under $ROOT/run mapped
// into each process, with a robust process-shared lock.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <memory>
#include <string>

#include "../wintypes.h"

namespace kernel {

class SharedSegment {
 public:
  // Maps $ROOT/run/<name> of at least size bytes; the first mapper zero-fills it
  // and initialises the lock. On failure valid() is false and error() tells why.
  SharedSegment(const std::string& name, size_t size);
  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  bool valid() const { return data_ != nullptr; }
  DWORD error() const { return error_; }
  const std::string& path() const { return path_; }

  void* data() const { return data_; }  // the bytes after the segment's header
  size_t size() const { return size_; }

  // Robust lock: a holder that died is recovered from, never wedging the others.
  // Returns true when the previous holder died holding it (the data may be half
  // updated).
  bool lock();
  void unlock();

 private:
  void* map_ = nullptr;
  void* data_ = nullptr;
  size_t size_ = 0;
  size_t map_size_ = 0;
  pthread_mutex_t* mutex_ = nullptr;
  DWORD error_ = 0;
  std::string path_;
};

// The segment that holds the named events of the current terminal root; it
// follows the root when that changes. Null if it cannot be mapped.
std::shared_ptr<SharedSegment> named_event_segment();

}  // namespace kernel
