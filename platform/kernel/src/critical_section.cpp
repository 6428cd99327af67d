// Critical sections: recursive mutexes of one process.
#include <pthread.h>

#include "winbase.h"

namespace {

// Marks a section that InitializeCriticalSection set up and Delete has not yet undone.
constexpr DWORD kInitialized = 0x43534543;

bool usable(LPCRITICAL_SECTION section) { return section && section->initialized == kInitialized; }

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!lpCriticalSection) return;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&lpCriticalSection->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  lpCriticalSection->initialized = kInitialized;
}

// A section that was never initialised or was deleted is ignored rather than
// taken as garbage.
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (usable(lpCriticalSection)) pthread_mutex_lock(&lpCriticalSection->mutex);
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (usable(lpCriticalSection)) pthread_mutex_unlock(&lpCriticalSection->mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!usable(lpCriticalSection)) return;
  lpCriticalSection->initialized = 0;
  pthread_mutex_destroy(&lpCriticalSection->mutex);
}
