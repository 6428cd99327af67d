// termsim: the simulated terminal's command-line tool.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control.h"
#include "daemon.h"
#include "kernel/paths.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: termsim [--root DIR] COMMAND\n"
    "  up [--com2 P] [--com3 P] [--com6 P] [--no-scm] [--no-pwm] [--no-events] [--no-audio]\n"
    "     [--no-sd] [--no-usb]        start with the SD card or the USB stick out\n"
    "                 P is a peer with its options (\"uart-loop --after 3\"), absent, or a host tty\n"
    "     [--cam1 C]  C is \"sim [--size WxH] [--fps N] [--format yv12|nv12|yuyv] [--buffers N]\",\n"
    "                 absent, or a host camera node (/dev/video0)\n"
    "  down                           root: print the terminal root\n"
    "  press gm-switch|exhaust        release gm-switch\n"
    "  power on|off                   battery-warning\n"
    "  key home|call|measure|emergency|volume-up|volume-down\n"
    "  peer COMn NAME [options]       swap the peer of a port\n"
    "  plug|unplug earjack|ext-mic    mic internal|external FILE|silent|absent\n"
    "  state                          traffic COMn\n"
    "  camera C                       swap the camera (a stream on the old one ends)\n"
    "  calls SCM1|PWM1                the driver's control calls since up, oldest first\n"
    "  media sd|usb remove|insert     take the SD card or the USB stick out, or put it back\n";

fs::path resolve_root(const std::string& given) {
  std::string root = given;
  if (root.empty()) {
    const char* env = std::getenv("TERMINAL_ROOT");
    root = env && *env ? env : kernel::default_terminal_root();
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(root, ec);
  return (ec ? fs::path(root) : absolute).lexically_normal();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words;
  std::string root_option;
  for (int i = 1; i < argc; ++i) {
    std::string w = argv[i];
    if (w == "--root" && i + 1 < argc) {
      root_option = argv[++i];
      continue;
    }
    words.push_back(w);
  }
  if (words.empty() || words[0] == "--help" || words[0] == "help") {
    std::fputs(kUsage, words.empty() ? stderr : stdout);
    return words.empty() ? 2 : 0;
  }
  fs::path root = resolve_root(root_option);
  if (root.has_filename() == false) root = root.parent_path();
  if (words[0] == "up") return termsim::up(root, {words.begin() + 1, words.end()});
  if (words[0] == "root" && words.size() == 1) {
    std::printf("%s\n", root.c_str());
    return 0;
  }

  // A microphone's FILE is the caller's, relative to the caller's working folder.
  if (words.size() == 3 && words[0] == "mic" && words[2] != "silent" && words[2] != "absent") {
    std::error_code ec;
    fs::path absolute = fs::absolute(words[2], ec);
    if (!ec) words[2] = absolute.string();
  }
  std::optional<termsim::Reply> reply = termsim::call(root, words);
  if (!reply) {
    std::fprintf(stderr, "termsim: %s is not up\n", root.c_str());
    return 1;
  }
  std::fputs(reply->text.c_str(), reply->status == 0 ? stdout : stderr);
  return reply->status;
}
