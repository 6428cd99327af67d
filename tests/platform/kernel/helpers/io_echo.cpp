// Started by the process tests: writes its command line and the terminal root
// it sees to $TERMINAL_ROOT/echo.txt, one per line, and exits with 42.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/text.h"
#include "winbase.h"

int main() {
  const char* root = std::getenv("TERMINAL_ROOT");
  if (!root) return 2;
  std::FILE* out = std::fopen((std::string(root) + "/echo.txt").c_str(), "wb");
  if (!out) return 3;
  std::fprintf(out, "%s\n%s\n", kernel::to_utf8(GetCommandLine()).c_str(), root);
  std::fclose(out);
  return 42;
}
