// The serial port calls of the platform, on the port objects behind handles.
// This unit also registers the tty opener: every program that uses a port calls
// one of these functions, so the unit (and its registration) is always linked.
#include <memory>

#include "comm/hooks.h"
#include "kernel/device.h"
#include "kernel/object.h"
#include "serial_port.h"
#include "winbase.h"
#include "wincomm.h"

namespace comm {
namespace {

// Resolves a handle to its serial port. An object of another type sets ERROR_INVALID_HANDLE; a
// handle that lookup_handle does not find returns null with no error set here.
std::shared_ptr<SerialPort> port_of(HANDLE handle) {
  auto object = kernel::lookup_handle(handle);
  if (!object) return nullptr;
  auto port = std::dynamic_pointer_cast<SerialPort>(object);
  if (!port) SetLastError(ERROR_INVALID_HANDLE);
  return port;
}

template <class Call>
BOOL with_port(HANDLE handle, Call&& call) {
  auto port = port_of(handle);
  // FALSE when the handle is no port; otherwise the port member's own result.
  return port ? call(*port) : FALSE;
}

BOOL invalid_parameter() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Initializing this constant calls register_serial_ports during the unit's static initialization.
const bool registered_at_start = (register_serial_ports(), true);

}  // namespace

void register_serial_ports() {
  // The function-local static runs the registration once, however many times and from whichever
  // threads the function is called. The casts below only mark both values as used.
  static const bool once = [] {
    kernel::register_char_device_opener(
        [](kernel::CharDeviceOpen& request) -> std::shared_ptr<kernel::Object> {
          return SerialPort::open(request);
        });
    return true;
  }();
  (void)once;
  (void)registered_at_start;
}

BOOL inject_modem_status(HANDLE port, DWORD modem_status) {
  return with_port(port, [&](SerialPort& p) { return p.inject_modem_status(modem_status); });
}

// Returns -1 for a handle that is no port, as finished_event_waits below does.
int blocked_calls(HANDLE port) {
  auto p = port_of(port);
  return p ? p->blocked_calls() : -1;
}

long long finished_event_waits(HANDLE port) {
  auto p = port_of(port);
  return p ? p->finished_event_waits() : -1;
}

}  // namespace comm

using comm::SerialPort;
using comm::with_port;

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB) {
  // A null output pointer is refused with ERROR_INVALID_PARAMETER before the handle is looked up,
  // so a bad handle with a null pointer reports the parameter error.
  if (!lpDCB) return comm::invalid_parameter();
  return with_port(hFile, [&](SerialPort& p) { return p.get_state(*lpDCB); });
}

BOOL SetCommState(HANDLE hFile, LPDCB lpDCB) {
  if (!lpDCB) return comm::invalid_parameter();
  return with_port(hFile, [&](SerialPort& p) { return p.set_state(*lpDCB); });
}

BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  if (!lpCommTimeouts) return comm::invalid_parameter();
  return with_port(hFile, [&](SerialPort& p) { return p.get_timeouts(*lpCommTimeouts); });
}

BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  if (!lpCommTimeouts) return comm::invalid_parameter();
  return with_port(hFile, [&](SerialPort& p) { return p.set_timeouts(*lpCommTimeouts); });
}

// The mask goes to the port unchecked; any bits are left to the port to judge.
BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
  return with_port(hFile, [&](SerialPort& p) { return p.set_mask(dwEvtMask); });
}

BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask) {
  if (!lpEvtMask) return comm::invalid_parameter();
  return with_port(hFile, [&](SerialPort& p) { return p.get_mask(*lpEvtMask); });
}

// The OVERLAPPED argument is ignored, so the wait runs on the calling thread.
BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED) {
  if (!lpEvtMask) return comm::invalid_parameter();
  return with_port(hFile, [&](SerialPort& p) { return p.wait_event(*lpEvtMask); });
}

BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
  return with_port(hFile, [&](SerialPort& p) { return p.setup(dwInQueue, dwOutQueue); });
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
  return with_port(hFile, [&](SerialPort& p) { return p.purge(dwFlags); });
}

BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
  // Both pointers go to the port as given, null included; nothing is checked here.
  return with_port(hFile, [&](SerialPort& p) { return p.clear_error(lpErrors, lpStat); });
}

BOOL GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat) {
  if (!lpModemStat) return comm::invalid_parameter();
  return with_port(hFile, [&](SerialPort& p) { return p.modem_status(*lpModemStat); });
}
