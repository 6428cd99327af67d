// Another process of the terminal for the named-event tests.
//   event_peer signal <name>      open the event, set it, exit 0 (2: no such event)
//   event_peer wait <name> <ms>   open the event, print "ready", wait: exit 0 signalled, 1 timed out
//   event_peer hold <name>        create the event, print "ready", stay until killed
//   event_peer lock               take the named events' segment lock, print "locked", stay
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/shared.h"
#include "kernel/text.h"
#include "winbase.h"

namespace {

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

[[noreturn]] void stay() {
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "lock") == 0) {
    auto segment = kernel::named_event_segment();
    if (!segment) return 3;
    segment->lock();
    say("locked");
    stay();
  }
  if (argc < 3) return 64;
  std::string command = argv[1];
  std::wstring name = kernel::from_utf8(argv[2]);
  if (command == "signal") {
    HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, name.c_str());
    if (!event) return 2;
    SetEvent(event);
    CloseHandle(event);
    return 0;
  }
  if (command == "wait" && argc >= 4) {
    HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, name.c_str());
    if (!event) return 2;
    say("ready");
    DWORD result = WaitForSingleObject(event, static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
    CloseHandle(event);
    return result == WAIT_OBJECT_0 ? 0 : 1;
  }
  if (command == "hold") {
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, name.c_str());
    if (!event) return 2;
    say("ready");
    stay();
  }
  return 64;
}
