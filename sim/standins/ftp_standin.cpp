// Stand-in for the FTP test program, started with "server$user$password". Its
// window says what it stands in for and shows the server and the user; the
// password is never shown, printed or kept. It records in
// $TERMINAL_ROOT/run/<name>.record only that it ran and how many '$'-separated
// fields the string has.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exit_after.h"
#include "standin_window.h"

namespace {

// The argument string: the words of the command line joined by spaces, without
// --exit-after and its value.
std::string argument(int argc, char** argv) {
  std::string text;
  bool first = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--exit-after") == 0) {
      ++i;
      continue;
    }
    if (!first) text += ' ';
    text += argv[i];
    first = false;
  }
  return text;
}

// The '$'-separated fields; an empty string has none.
std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t dollar = text.find('$', start);
    out.push_back(text.substr(start, dollar - start));
    if (dollar == std::string::npos) return out;
    start = dollar + 1;
  }
}

// Printable ASCII as it is, anything else as '?'.
std::wstring shown(const std::string& text) {
  std::wstring out;
  for (unsigned char c : text) out += c >= 0x20 && c < 0x7F ? wchar_t(c) : L'?';
  return out;
}

// What the window says: the server and the user, never a third field.
std::wstring line_of(const std::vector<std::string>& f) {
  std::wstring line = L"This window stands in for the SD card's FTP test program (Ostrand.exe), which is not part "
                      L"of the suite. ";
  if (f.empty()) return line + L"It was handed no argument.";
  line += L"It was handed server " + shown(f[0]);
  if (f.size() >= 2) line += L", user " + shown(f[1]);
  if (f.size() == 3) line += L" and a password (not shown)";
  if (f.size() > 3) line += L" and " + std::to_wstring(f.size() - 2) + L" more fields (not shown)";
  return line + L".";
}

std::string base_name(const char* path) {
  std::string name = path ? path : "ftp";
  auto slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

void record(const char* argv0, size_t count) {
  const char* root = std::getenv("TERMINAL_ROOT");
  if (!root || !*root) return;
  std::string path = std::string(root) + "/run/" + base_name(argv0) + ".record";
  std::string line = "ran fields=" + std::to_string(count) + "\n";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t n = write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  char* argv0 = argc > 0 ? argv[0] : nullptr;
  const std::vector<std::string> f = fields(argument(argc, argv));
  record(argv0, f.size());
  return standin::run_window(argv0, standin::program_name(argv0), line_of(f), standin::exit_after(argc, argv));
}
