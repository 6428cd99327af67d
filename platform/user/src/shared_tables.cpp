// Tables shared by every process of one terminal root: registered window
// messages, and the top-level windows that FindWindow looks through.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <optional>

#include "controls.h"
#include "kernel/shared.h"
#include "user/window.h"
#include "winbase.h"

namespace user {

namespace {

constexpr size_t kNameLength = 64;
constexpr size_t kMessageSlots = 1024;  // 0xC000 .. 0xC3FF
constexpr size_t kWindowSlots = 256;
constexpr UINT kFirstRegistered = 0xC000;

// count is the number of used name slots; the name in slot i is message number kFirstRegistered +
// i.
struct MessageTable {
  uint32_t count;
  wchar_t names[kMessageSlots][kNameLength];
};

// pid 0 marks a free slot; id is the window's local id within its process.
struct WindowEntry {
  int32_t pid;
  uint32_t id;
  uint32_t visible;
  wchar_t class_name[kNameLength];
  wchar_t caption[kNameLength];
};

struct WindowTable {
  WindowEntry entries[kWindowSlots];
};

// The segments are opened per use, so that a changed TERMINAL_ROOT takes effect.
template <class T, class F>
auto with_segment(const char* name, F f) -> decltype(f(std::declval<T&>())) {
  // If the segment cannot be opened, or is smaller than T, the result is value-initialized: 0,
  // false or null.
  std::unique_ptr<kernel::SharedSegment> segment;
  try {
    segment = std::make_unique<kernel::SharedSegment>(name, sizeof(T));
  } catch (...) {
    return {};
  }
  if (!segment->data() || segment->size() < sizeof(T)) return {};
  // The segment's own lock serializes every process's access for the duration of f.
  segment->lock();
  auto result = f(*static_cast<T*>(segment->data()));
  segment->unlock();
  return result;
}

// Compares character by character after towlower; strings of different length never match.
bool same_ci(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b)
    if (std::towlower(*a) != std::towlower(*b)) return false;
  return *a == *b;
}

void copy_name(wchar_t* out, std::wstring_view in) {
  // Names longer than kNameLength - 1 characters are cut to fit, and the copy is always
  // null-terminated.
  size_t n = std::min(in.size(), kNameLength - 1);
  std::wmemcpy(out, in.data(), n);
  out[n] = 0;
}

// kill with signal 0 only probes the pid. EPERM means the process exists but cannot be signalled,
// so it still counts as alive.
bool alive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

void publish_window(const Window& window) {
  int pid = static_cast<int>(getpid());
  uint32_t id = local_id(window.handle);
  std::wstring cls = window.class_name, caption = window.text;
  bool visible = window.visible;
  with_segment<WindowTable>("ui-windows", [&](WindowTable& t) -> bool {
    WindowEntry* slot = nullptr;
    for (auto& e : t.entries) {
      if (e.pid == pid && e.id == id) {
        slot = &e;
        break;
      }
      // The whole table is scanned for this window's own entry, while the first free slot, or one
      // whose process is dead, is remembered for a new entry. With neither, the window is not
      // published.
      if (!slot && (e.pid == 0 || !alive(e.pid))) slot = &e;
    }
    if (!slot) return false;
    slot->pid = pid;
    slot->id = id;
    slot->visible = visible;
    copy_name(slot->class_name, cls);
    copy_name(slot->caption, caption);
    return true;
  });
}

void unpublish_window(HWND hwnd) {
  int pid = static_cast<int>(getpid());
  uint32_t id = local_id(hwnd);
  with_segment<WindowTable>("ui-windows", [&](WindowTable& t) -> bool {
    for (auto& e : t.entries)
      if (e.pid == pid && e.id == id) e = WindowEntry{};
    return true;
  });
}

HWND find_foreign_window(std::wstring_view class_name, const wchar_t* title) {
  int self = static_cast<int>(getpid());
  std::wstring cls(class_name);
  return with_segment<WindowTable>("ui-windows", [&](WindowTable& t) -> HWND {
    for (auto& e : t.entries) {
      // Free slots, this process's own windows, and windows of dead processes are skipped.
      if (e.pid == 0 || e.pid == self || !alive(e.pid)) continue;
      if (!same_ci(e.class_name, cls.c_str())) continue;
      // A null title matches any caption. Otherwise the caption must match exactly, case included,
      // unlike class names.
      if (title && std::wcscmp(e.caption, title) != 0) continue;
      return make_foreign(e.pid, e.id);
    }
    return nullptr;
  });
}

}  // namespace user

UINT RegisterWindowMessage(LPCWSTR name) {
  using namespace user;
  // Null or empty names, and names of kNameLength characters or more, are rejected because they
  // cannot be stored whole.
  if (!name || !*name || std::wcslen(name) >= kNameLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT number = with_segment<MessageTable>("ui-messages", [&](MessageTable& t) -> UINT {
    // count is capped at the slot count, so a larger value in the segment cannot index past the
    // table.
    uint32_t count = std::min<uint32_t>(t.count, kMessageSlots);
    for (uint32_t i = 0; i < count; ++i)
      if (same_ci(t.names[i], name)) return kFirstRegistered + i;
    if (count >= kMessageSlots) return 0;
    copy_name(t.names[count], name);
    t.count = count + 1;
    return kFirstRegistered + count;
  });
  // 0 comes back both when the table is full and when the segment could not be opened.
  if (!number) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return number;
}
