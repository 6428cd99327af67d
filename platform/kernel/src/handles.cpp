// The handle table: handle values count up from a base and are never reused.
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "kernel/object.h"
#include "no_destroy.h"
#include "winbase.h"

namespace kernel {
namespace {

// Handle values are multiples of 4 from here on: never 0, never INVALID_HANDLE_VALUE.
constexpr uintptr_t kFirstHandle = 0x10000;
constexpr uintptr_t kHandleStep = 4;

struct HandleTable {
  std::mutex mutex;
  uintptr_t next = kFirstHandle;
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
};

HandleTable& table() {
  static detail::NoDestroy<HandleTable> instance;
  return instance.get();
}

}  // namespace

HANDLE insert_handle(std::shared_ptr<Object> object) {
  if (!object) return nullptr;
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  uintptr_t value = t.next;
  t.next += kHandleStep;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> lookup_handle(HANDLE handle) {
  HandleTable& t = table();
  {
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it != t.objects.end()) return it->second;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

}  // namespace kernel

BOOL CloseHandle(HANDLE hObject) {
  kernel::HandleTable& t = kernel::table();
  std::shared_ptr<kernel::Object> object;
  {
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(hObject));
    if (it != t.objects.end()) {
      object = std::move(it->second);
      t.objects.erase(it);
    }
  }
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Outside the table's lock: on_close may wake other threads that use the table.
  object->on_close();
  object.reset();
  return TRUE;
}
