// Stand-in for an outside program with one window, of the class given by --class
// or else its own name without ".exe" (so "Lumivex.exe" shows class "Lumivex").
// A program a person meets shows a caption, a line that says what it stands in
// for and a close button (standin_window.h); any other shows a bare window.
#include <cstring>
#include <string>

#include "exit_after.h"
#include "standin_window.h"

namespace {

struct Described {
  const char* name;
  const wchar_t* line;
};
constexpr Described kDescribed[] = {
    {"Corvane", L"This window stands in for the basic test (Corvane.exe), which is not part of the suite."},
    {"Lumivex", L"This window stands in for the SD card's camera program (Lumivex.exe), which is not part of "
                L"the suite."},
    {"Brelwick", L"This window stands in for the SD card's Bluetooth-module program (Brelwick.exe), "
                 L"which is not part of the suite."},
};

std::wstring line_of(const std::string& name) {
  for (const auto& d : kDescribed)
    if (name == d.name) return d.line;
  return {};
}

std::string class_name(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--class") == 0) return argv[i + 1];
  return standin::program_name(argc > 0 ? argv[0] : nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = class_name(argc, argv);
  return standin::run_window(argc > 0 ? argv[0] : nullptr, name, line_of(name), standin::exit_after(argc, argv));
}
