// termsim: the simulated terminal's command-line tool.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control.h"
#include "daemon.h"
#include "kernel/events.h"
#include "kernel/paths.h"
#include "kernel/text.h"
#include "peer_table.h"
#include "up_options.h"

namespace {

namespace fs = std::filesystem;

// Printed to stderr with exit status 2 when no command is given, and to stdout with status 0 for
// `--help` or `help`.
constexpr const char* kUsage =
    "usage: termsim [--root DIR] COMMAND\n"
    "  up [options]                   bring the terminal up (termsim up --help: the options)\n"
    "  down                           switch it off: the simulator and every program of the root end\n"
    "  root                           print the terminal root\n"
    "  peers                          the peers a port can take, with their options\n"
    "  state                          the drivers, the peers and the camera\n"
    "  press gm-switch|exhaust        press the glucose slot switch or the exhaust button\n"
    "  release gm-switch              release the glucose slot switch\n"
    "  power on|off                   plug external power in or take it out\n"
    "  battery-warning                signal the battery's low warning\n"
    "  key home|call|measure|emergency|volume-up|volume-down\n"
    "                                 press and release a front or volume key\n"
    "  peer COMn NAME [options]       swap the peer of a port (\"NAME options\" as one word too)\n"
    "  traffic COMn                   the bytes exchanged on a port since up\n"
    "  plug|unplug earjack|ext-mic    re-route the sound; a running stream moves within a period\n"
    "  mic internal|external FILE|silent|absent\n"
    "                                 what a microphone picks up: FILE holds raw samples\n"
    "                                 or is a WAV file of 16-bit PCM, mono, 11025 Hz;\n"
    "                                 at most 1 MiB\n"
    "  camera C                       swap the camera (a stream on the old one ends)\n"
    "  calls SCM1|PWM1                the driver's control calls since up, oldest first\n"
    "  media sd|usb remove|insert     take the SD card or the USB stick out, or put it back\n"
    "  events [PREFIX]                the root's named events: name, auto|manual, state,\n"
    "                                 signals=N, holders=PID:HANDLES,...\n";

constexpr const char* kStandInsHelp =
    "stand-ins (the SD card's camera, Bluetooth-module and FTP test programs, the basic test):\n"
    "  a window that says what it stands in for; its Close button or Esc ends it\n"
    "  TERMSIM_EXIT_AFTER=SECONDS     in the environment of the program that starts one\n"
    "                                 (scripts/run passes it on): it ends by itself after\n"
    "                                 SECONDS (the tests use this)\n";

std::string up_help() {
  return std::string("usage: termsim [--root DIR] up [options]\n") + termsim::kUpOptionsHelp +
         "A port not named gets the silent peer.\n"
         "peers (P):\n" + sim::peer_help("  ") + kStandInsHelp;
}

// Takes `--root` first, then a non-empty TERMINAL_ROOT, then the kernel's default root. The result
// is made absolute when possible and then lexically normalized, so "/tmp/t/./" becomes "/tmp/t/".
// main later drops a trailing slash like that one.
fs::path resolve_root(const std::string& given) {
  std::string root = given;
  if (root.empty()) {
    const char* env = std::getenv("TERMINAL_ROOT");
    root = env && *env ? env : kernel::default_terminal_root();
  }
  std::error_code ec;
  // If the path cannot be made absolute, the text as given is normalized instead and stays
  // relative.
  fs::path absolute = fs::absolute(root, ec);
  return (ec ? fs::path(root) : absolute).lexically_normal();
}

// Read from the root's shared segment: the terminal need not be up.
int list_events(const fs::path& root, const std::string& prefix) {
  std::error_code ec;
  // A terminal root is recognized only by its run/ folder.
  if (!fs::is_directory(root / "run", ec)) {
    std::fprintf(stderr, "termsim: %s holds no terminal\n", root.c_str());
    return 1;
  }
  // Points the kernel library at this root through its environment variable, then resets the
  // library's root, so the listing reads this root's segment and not the default one.
  setenv("TERMINAL_ROOT", root.c_str(), 1);
  kernel::reset_terminal_root();
  for (const kernel::NamedEventInfo& event : kernel::list_named_events(kernel::from_utf8(prefix)))
    std::printf("%s\n", kernel::format_named_event(event).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words;
  std::string root_option;
  // `--root DIR` may come anywhere among the words, and the last one wins. A `--root` with nothing
  // after it is kept as an ordinary word.
  for (int i = 1; i < argc; ++i) {
    std::string w = argv[i];
    if (w == "--root" && i + 1 < argc) {
      root_option = argv[++i];
      continue;
    }
    words.push_back(w);
  }
  // Help, the peer list and the up help need no root, so they are answered before the root is
  // resolved.
  if (words.empty() || words[0] == "--help" || words[0] == "help") {
    std::fputs(kUsage, words.empty() ? stderr : stdout);
    return words.empty() ? 2 : 0;
  }
  if (words[0] == "peers" && words.size() == 1) {
    std::fputs(sim::peer_help("").c_str(), stdout);
    return 0;
  }
  if (words[0] == "up" && words.size() == 2 && (words[1] == "--help" || words[1] == "-h")) {
    std::fputs(up_help().c_str(), stdout);
    return 0;
  }
  fs::path root = resolve_root(root_option);
  // A trailing slash leaves an empty filename: "/tmp/t/" becomes "/tmp/t". This keeps the printed
  // root and its messages in one form.
  if (root.has_filename() == false) root = root.parent_path();
  // Every word after `up` is passed on as its options.
  if (words[0] == "up") return termsim::up(root, {words.begin() + 1, words.end()});
  if (words[0] == "root" && words.size() == 1) {
    std::printf("%s\n", root.c_str());
    return 0;
  }

  // Without a prefix, an empty one is passed on.
  if (words[0] == "events" && words.size() <= 2) return list_events(root, words.size() == 2 ? words[1] : "");

  // A microphone's FILE is the caller's, relative to the caller's working folder.
  if (words.size() == 3 && words[0] == "mic" && words[2] != "silent" && words[2] != "absent") {
    std::error_code ec;
    fs::path absolute = fs::absolute(words[2], ec);
    // If the path cannot be made absolute, the word is sent as given.
    if (!ec) words[2] = absolute.string();
  }
  // Every other command goes to the running terminal at this root. No reply means nothing there
  // answered.
  std::optional<termsim::Reply> reply = termsim::call(root, words);
  if (!reply) {
    std::fprintf(stderr, "termsim: %s is not up\n", root.c_str());
    return 1;
  }
  // The reply's status becomes the exit code; its text goes to stdout only when the status is 0.
  std::fputs(reply->text.c_str(), reply->status == 0 ? stdout : stderr);
  return reply->status;
}
