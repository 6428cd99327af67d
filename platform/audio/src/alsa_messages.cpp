/*
 * Sends alsa-lib's error reports to the kernel debug channel. The handler turns each report into
 * one line prefixed with alsa and the function name, and std::call_once installs it a single time,
 * however many threads call route_alsa_messages.
 */
#include "alsa_messages.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "kernel/debug.h"
#include "kernel/text.h"

namespace audio {
namespace {

// The source file and line are dropped, and a nonzero err appends its snd_strerror text.
void to_debug_channel(const char*, int, const char* function, int err, const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  std::string line = "alsa: ";
  if (function && *function) line += std::string(function) + ": ";
  line += text;
  if (err) line += std::string(": ") + snd_strerror(err);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  kernel::debug_write(kernel::from_utf8(line + "\n"));
}

}  // namespace

void route_alsa_messages() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(to_debug_channel); });
}

}  // namespace audio
