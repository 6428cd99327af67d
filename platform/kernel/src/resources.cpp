// The resource registry behind FindResource and its companions.
#include "kernel/resources.h"

#include <cwchar>
#include <deque>
#include <mutex>

#include "case_fold.h"
#include "no_destroy.h"
#include "winbase.h"

// The record behind an HRSRC keeps the caller's pointers as given, so names, types and bytes must
// outlive their registration.
struct HRSRC__ {
  LPCWSTR type;
  LPCWSTR name;
  WORD language;
  const void* bytes;
  DWORD size;
};

namespace kernel {
namespace {

struct Registry {
  std::mutex mutex;
  std::deque<HRSRC__> entries;  // a deque keeps the entries where they are
};

Registry& registry() {
  static detail::NoDestroy<Registry> instance;
  return instance.get();
}

// Ids compare by value, strings without regard to case.
bool same_key(LPCWSTR a, LPCWSTR b) {
  // When either side is an integer id, the pointer values themselves are compared.
  if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b)) return a == b;
  return detail::equal_ignoring_case(a, b);
}

}  // namespace

void register_resource(LPCWSTR type, LPCWSTR name, WORD language, const void* bytes, DWORD size) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.entries.push_back(HRSRC__{type, name, language, bytes, size});
}

}  // namespace kernel

HRSRC FindResource(HMODULE, LPCWSTR lpName, LPCWSTR lpType) {
  if (!lpName || !lpType) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  kernel::Registry& r = kernel::registry();
  std::lock_guard lock(r.mutex);
  // The first registered match wins; module and language play no part in the search.
  for (HRSRC__& entry : r.entries)
    if (kernel::same_key(entry.type, lpType) && kernel::same_key(entry.name, lpName)) return &entry;
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo) {
  if (!hResInfo) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // No copy is made: the handle's bytes pointer is the loaded resource, and LockResource hands it
  // back unchanged.
  return const_cast<void*>(hResInfo->bytes);
}

LPVOID LockResource(HGLOBAL hResData) { return hResData; }

// A null handle gives size 0 without setting an error.
DWORD SizeofResource(HMODULE, HRSRC hResInfo) { return hResInfo ? hResInfo->size : 0; }
