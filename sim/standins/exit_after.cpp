#include "exit_after.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace standin {

namespace {

std::optional<double> parse(const char* text) {
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  // Text after the number, or a negative value, gives no time, so "2s" or "-1" means running until
  // ended.
  if (*end != '\0' || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> exit_after(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--exit-after") == 0) return parse(argv[i + 1]);
  return parse(std::getenv("TERMSIM_EXIT_AFTER"));
}

void run_until_ended(std::optional<double> seconds) {
  if (seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(*seconds));
    std::exit(0);
  }
  for (;;) pause();
}

}  // namespace standin
