// A process that runs until it is killed (process and snapshot tests).
#include <unistd.h>

int main() {
  for (;;) pause();
}
