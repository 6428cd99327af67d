// The platform's file calls: CreateFile resolves a path or a device name, the
// others go to the object behind the handle.
#include "device_open.h"
#include "file_object.h"
#include "kernel/hooks.h"
#include "kernel/paths.h"
#include "winbase.h"

// A null name fails before any lookup. A device name goes to open_device with only the access and
// share mode, so the disposition and flags apply only to paths. Any other name goes through
// map_path to a host path and then to open_file, which sets the last error itself.
HANDLE CreateFile(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                  LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                  HANDLE) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (kernel::is_device_name(lpFileName))
    return kernel::detail::open_device(lpFileName, dwDesiredAccess, dwShareMode);
  std::string host;
  if (const DWORD error = kernel::map_path(lpFileName, host); error != ERROR_SUCCESS) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  return kernel::detail::open_file(host, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                                   dwFlagsAndAttributes);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED) {
  // The count is zeroed before the handle lookup so that every early failure reports 0 bytes;
  // lookup_handle sets ERROR_INVALID_HANDLE on a miss.
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto object = kernel::lookup_handle(hFile);
  if (!object) return FALSE;
  // A null buffer is allowed only with a count of 0.
  if (!lpBuffer && nNumberOfBytesToRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  const BOOL ok = object->read(lpBuffer, nNumberOfBytesToRead, &done);
  // The count is copied out even when ok is FALSE, so a read stopped by an error still reports the
  // bytes it delivered.
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return ok;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto object = kernel::lookup_handle(hFile);
  if (!object) return FALSE;
  if (!lpBuffer && nNumberOfBytesToWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The hooks run after the checks and before the object sees the data. A nonzero error from
  // write_called refuses the whole write, becomes the last error and leaves 0 bytes reported. The
  // hook gets the requested size, not the count written.
  if (kernel::CallHooks* hooks = kernel::call_hooks()) {
    if (const DWORD error = hooks->write_called(hFile, nNumberOfBytesToWrite)) {
      SetLastError(error);
      return FALSE;
    }
  }
  DWORD done = 0;
  const BOOL ok = object->write(lpBuffer, nNumberOfBytesToWrite, &done);
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return ok;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
  auto object = kernel::lookup_handle(hFile);
  if (!object) return INVALID_SET_FILE_POINTER;
  // The object joins and splits the 64-bit position through lDistanceToMove and
  // lpDistanceToMoveHigh. A failed lookup returns INVALID_SET_FILE_POINTER with
  // ERROR_INVALID_HANDLE.
  return object->seek(lDistanceToMove, lpDistanceToMoveHigh, dwMoveMethod);
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto object = kernel::lookup_handle(hFile);
  if (!object) return INVALID_FILE_SIZE;
  return object->size(lpFileSizeHigh);
}

BOOL FlushFileBuffers(HANDLE hFile) {
  auto object = kernel::lookup_handle(hFile);
  if (!object) return FALSE;
  return object->flush();
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                     DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                     LPDWORD lpBytesReturned, LPOVERLAPPED) {
  if (lpBytesReturned) *lpBytesReturned = 0;
  auto object = kernel::lookup_handle(hDevice);
  if (!object) return FALSE;
  // Only the output buffer is checked here: null is allowed when its size is 0. For a FileObject
  // the call always fails with ERROR_NOT_SUPPORTED and 0 bytes returned.
  if (!lpOutBuffer && nOutBufferSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD returned = 0;
  const BOOL ok = object->io_control(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                                     nOutBufferSize, &returned);
  if (lpBytesReturned) *lpBytesReturned = returned;
  return ok;
}
