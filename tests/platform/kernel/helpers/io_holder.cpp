// Holds a file of the terminal open from another process.
//   io_holder <platform path> <share mode>   open read/write (OPEN_ALWAYS), print
//                                            "opened" or "failed <error>", stay
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kernel/text.h"
#include "winbase.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::wstring path = kernel::from_utf8(argv[1]);
  const auto share = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0));
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    std::printf("failed %u\n", GetLastError());
  else
    std::printf("opened\n");
  std::fflush(stdout);
  for (;;) pause();
}
