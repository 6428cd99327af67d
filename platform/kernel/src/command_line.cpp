// GetCommandLine: the argument string of the program, read from /proc so that
// main() need not hand argv over. A program started by CreateProcess has it as
// its one argument; several arguments given by hand are joined with spaces.
#include <unistd.h>

#include <string>

#include "kernel/text.h"
#include "proc_info.h"
#include "winbase.h"

LPWSTR GetCommandLine() {
  static std::wstring line = [] {
    const std::vector<std::string> args = kernel::detail::read_proc_cmdline(::getpid());
    std::string joined;
    for (size_t i = 1; i < args.size(); ++i) {
      if (i > 1) joined += ' ';
      joined += args[i];
    }
    return kernel::from_utf8(joined);
  }();
  return line.data();
}
