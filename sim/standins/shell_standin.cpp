// Stand-in for a program of the terminal's own shell: it only runs, under the name
// it was started with, until it is terminated.
#include <unistd.h>

int main() {
  for (;;) pause();
}
