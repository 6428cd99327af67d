/*
 * Keeps every open stream of the process in one map from handle to shared stream, guarded by one
 * mutex. Each insert takes the current counter and steps it by 0x10, so no handle is handed out
 * twice.
 */
#include "stream_table.h"

#include <map>
#include <mutex>

namespace audio {
namespace {

struct Table {
  std::mutex mutex;
  std::map<uintptr_t, std::shared_ptr<Stream>> streams;
  uintptr_t next = 0x5A0000;
};

Table& table() {
  static Table instance;
  return instance;
}

}  // namespace

uintptr_t insert_stream(std::shared_ptr<Stream> stream) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  const uintptr_t handle = t.next;
  t.next += 0x10;
  t.streams.emplace(handle, std::move(stream));
  return handle;
}

std::shared_ptr<Stream> find_stream(uintptr_t handle, Direction direction) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.streams.find(handle);
  if (it == t.streams.end() || it->second->direction() != direction) return nullptr;
  return it->second;
}

void erase_stream(uintptr_t handle) {
  // Declared before the lock, so the stream moved out here is destroyed only after the mutex has
  // been released.
  std::shared_ptr<Stream> last;  // destroyed outside the lock
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.streams.find(handle);
  if (it == t.streams.end()) return;
  last = std::move(it->second);
  t.streams.erase(it);
}

}  // namespace audio
