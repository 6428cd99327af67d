// Stand-in for the FTP test program. Its argument string carries a password, so it
// records only that it ran and how many '$'-separated fields the string has, in
// $TERMINAL_ROOT/run/<name>.record; the string itself is never printed or kept.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "exit_after.h"

namespace {

// Fields of the argument string (the words of the command line joined by spaces);
// an empty string has none.
size_t count_fields(int argc, char** argv) {
  size_t separators = 0;
  size_t length = 0;
  size_t words = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--exit-after") == 0) {
      ++i;
      continue;
    }
    ++words;
    for (const char* p = argv[i]; *p; ++p, ++length)
      if (*p == '$') ++separators;
  }
  return length + (words > 1 ? words - 1 : 0) == 0 ? 0 : separators + 1;
}

std::string base_name(const char* path) {
  std::string name = path;
  auto slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const char* root = std::getenv("TERMINAL_ROOT");
  if (root && *root) {
    std::string record = std::string(root) + "/run/" + base_name(argc > 0 ? argv[0] : "ftp") + ".record";
    std::string line = "ran fields=" + std::to_string(count_fields(argc, argv)) + "\n";
    int fd = open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      [[maybe_unused]] ssize_t n = write(fd, line.data(), line.size());
      close(fd);
    }
  }
  standin::run_until_ended(standin::exit_after(argc, argv));
}
