// Defaults of Object: an object that is not file-like refuses file operations.
#include "kernel/object.h"
#include "winbase.h"

namespace kernel {

// Zeroes the byte count, when one is given, so the caller never reads a stale value, then fails
// with an invalid-handle error.
BOOL Object::read(LPVOID, DWORD, LPDWORD done) {
  if (done) *done = 0;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL Object::write(LPCVOID, DWORD, LPDWORD done) {
  if (done) *done = 0;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

// A failed seek reports the invalid-pointer sentinel together with ERROR_INVALID_HANDLE.
DWORD Object::seek(LONG, PLONG, DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return INVALID_SET_FILE_POINTER;
}

DWORD Object::size(LPDWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return INVALID_FILE_SIZE;
}

BOOL Object::flush() {
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

// Like read and write, it zeroes the returned count before failing.
BOOL Object::io_control(DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD returned) {
  if (returned) *returned = 0;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

}  // namespace kernel
