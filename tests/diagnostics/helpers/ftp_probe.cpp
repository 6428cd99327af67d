// Stands in for the FTP test program in tests: writes how many arguments it was
// given and the first one to $TERMINAL_ROOT/run/ftp_probe.args, signals
// "FtpProbeStarted" and, while "FtpProbeRelease" exists, runs until it is set.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "winbase.h"

int main(int argc, char** argv) {
  const char* root = std::getenv("TERMINAL_ROOT");
  if (!root) return 2;
  std::string path = std::string(root) + "/run/ftp_probe.args";
  if (FILE* out = std::fopen(path.c_str(), "w")) {
    std::fprintf(out, "%d\n%s", argc - 1, argc > 1 ? argv[1] : "");
    std::fclose(out);
  }
  if (HANDLE started = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"FtpProbeStarted")) {
    SetEvent(started);
    CloseHandle(started);
  }
  if (HANDLE release = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"FtpProbeRelease")) {
    WaitForSingleObject(release, INFINITE);
    CloseHandle(release);
  }
  return 0;
}
