// Signals the named event given as argument from a process of its own; exits 0
// when the event existed and was set.
#include <string>

#include "winbase.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string name = argv[1];
  std::wstring wide(name.begin(), name.end());
  HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, wide.c_str());
  if (!event) return 1;
  BOOL set = SetEvent(event);
  CloseHandle(event);
  return set ? 0 : 1;
}
