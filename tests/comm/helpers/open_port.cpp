// Tries to open a port exclusively in a process of its own: exit code 0 when it
// opened, else the platform error code.
#include "kernel/text.h"
#include "winbase.h"
#include "wincomm.h"

int main(int argc, char** argv) {
  if (argc < 2) return 255;
  std::wstring name = kernel::from_utf8(argv[1]);
  HANDLE port = CreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == 0 || error > 254 ? 254 : static_cast<int>(error);
  }
  DCB dcb{};
  if (!GetCommState(port, &dcb)) return 253;  // not handed to the serial port layer
  CloseHandle(port);
  return 0;
}
