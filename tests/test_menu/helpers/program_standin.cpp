// Stand-in for a program the menu ends or starts: it notes each start with its
// arguments in $TERMINAL_ROOT/run/<name>.starts, then runs until it is ended.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::string name = argv[0];
  if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (const char* root = std::getenv("TERMINAL_ROOT")) {
    std::ofstream out(std::string(root) + "/run/" + name + ".starts", std::ios::app);
    out << "args=" << argc - 1;
    for (int i = 1; i < argc; ++i) out << " " << argv[i];
    out << "\n";
  }
  for (;;) pause();
}
