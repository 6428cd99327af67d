/*
 * Keeps the process-wide class table, which register_class fills and find_class reads under one
 * mutex, and the initialisation counts: t_init_count per thread, and g_initialised_threads for the
 * threads whose count is above zero. CoCreateInstance checks only the process-wide count before it
 * looks up and calls a factory.
 */
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "com/classes.h"
#include "com/live_objects.h"
#include "objbase.h"

namespace com {
namespace {

struct ClassEntry {
  CLSID clsid;
  ClassFactory factory;
};

struct ClassTable {
  std::mutex mutex;
  std::vector<ClassEntry> entries;
};

// Never destroyed: registrations and look-ups may run during static init and exit.
ClassTable& classes() {
  static ClassTable* table = new ClassTable;
  return *table;
}

std::atomic<long> g_initialised_threads{0};
std::atomic<long> g_live_objects{0};
thread_local long t_init_count = 0;

}  // namespace

// Replacing an entry keeps one entry per class. A null factory is stored too, so find_class then
// returns null and CoCreateInstance reports REGDB_E_CLASSNOTREG; this is how a ClassOverride with
// no previous factory ends.
void register_class(REFCLSID clsid, ClassFactory factory) {
  ClassTable& table = classes();
  std::lock_guard lock(table.mutex);
  for (ClassEntry& e : table.entries)
    if (e.clsid == clsid) {
      e.factory = factory;
      return;
    }
  table.entries.push_back({clsid, factory});
}

ClassFactory find_class(REFCLSID clsid) {
  ClassTable& table = classes();
  std::lock_guard lock(table.mutex);
  for (const ClassEntry& e : table.entries)
    if (e.clsid == clsid) return e.factory;
  return nullptr;
}

long live_objects() { return g_live_objects.load(); }
void object_created() { ++g_live_objects; }
void object_destroyed() { --g_live_objects; }

}  // namespace com

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  if (dwCoInit != COINIT_MULTITHREADED) return E_INVALIDARG;
  // Post-increment: the first call on a thread sees 0, counts the thread and returns S_OK. A
  // second call sees 1, raises the count to 2 and returns S_FALSE.
  if (com::t_init_count++ > 0) return S_FALSE;
  ++com::g_initialised_threads;
  return S_OK;
}

void CoUninitialize() {
  if (com::t_init_count == 0) return;
  if (--com::t_init_count == 0) --com::g_initialised_threads;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (com::g_initialised_threads.load() == 0) return CO_E_NOTINITIALIZED;
  if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  com::ClassFactory factory = com::find_class(rclsid);
  if (!factory) return REGDB_E_CLASSNOTREG;
  if (pUnkOuter && !(riid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  HRESULT hr = factory(pUnkOuter, riid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

// A zero-byte request asks malloc for one byte, so a success still gives a distinct pointer.
LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }
