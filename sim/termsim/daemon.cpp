/*
 * Carries out `termsim up`: parses the options, claims the root, takes an exclusive lock on
 * run/termsim.lock and forks a daemon that detaches and runs serve. The parent waits on a pipe for
 * "ok\n" or an error text. When the lock is already held, already_up asks the running terminal for
 * its configuration and compares it with what was asked. serve receives signals through a
 * signalfd, builds the root, media, terminal and control server, then polls the signals and the
 * control socket until `down` or a terminating signal calls stop.
 */
#include "daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>

#include "control.h"
#include "kernel/paths.h"
#include "layout.h"
#include "media.h"
#include "root_programs.h"
#include "terminal.h"
#include "up_options.h"
#include "user/automation_client.h"

namespace termsim {

namespace fs = std::filesystem;

namespace {

// Loops over partial writes and gives up silently on an error or a zero write.
void write_text(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Standard input and output to nowhere, errors to the terminal's log.
void detach(const fs::path& root) {
  // A new session with no controlling terminal, so signals of the starting shell's terminal do not
  // reach the daemon.
  setsid();
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  int log_fd = open((root / "run" / "termsim.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (null_fd >= 0) dup2(null_fd, 0), dup2(null_fd, 1);
  if (log_fd >= 0) dup2(log_fd, 2);
  // Only descriptors above 2 are closed: if 0 was free, open returned it and dup2 left it in
  // place.
  if (null_fd > 2) close(null_fd);
  if (log_fd > 2) close(log_fd);
}

// The daemon: brings the terminal up, reports to the waiting `up` through ready_fd,
// then serves commands until `down` or a terminating signal.
int serve(const fs::path& root, const UpOptions& options, int ready_fd, int lock_fd) {
  // Orphans of the started programs are reparented to the daemon, so the SIGCHLD path reaps them
  // and Children::stop_all can find and end them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Every process started through Children::start inherits this through environ.
  setenv("TERMINAL_ROOT", root.c_str(), 1);
  kernel::reset_terminal_root();

  sigset_t handled;
  sigemptyset(&handled);
  for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&handled, s);
  // Threads inherit the mask, so none of them takes these signals; they arrive only as reads on
  // signal_fd.
  sigprocmask(SIG_BLOCK, &handled, nullptr);  // before any thread exists
  // Writing to a client that has gone away fails with an error instead of ending the daemon.
  signal(SIGPIPE, SIG_IGN);
  int signal_fd = signalfd(-1, &handled, SFD_CLOEXEC);

  std::unique_ptr<Terminal> terminal;
  std::unique_ptr<ControlServer> control;
  try {
    BuildPaths build = build_paths();
    restore_media(root);
    prepare_root(root, build);
    user::automation::drop_stale_endpoints();  // of programs an earlier run saw killed
    // A medium left out by an earlier run is back unless this start takes it out.
    const std::pair<const char*, bool> media[] = {{"sd", options.sd}, {"usb", options.usb}};
    for (const auto& [name, in] : media) {
      // A medium asked for is left as it is; an error from taking one out makes the start fail.
      if (in) continue;
      if (std::string error = remove_medium(root, *find_medium(name)); !error.empty())
        throw std::runtime_error(error);
    }
    terminal = std::make_unique<Terminal>(root, options, build);
    control = std::make_unique<ControlServer>(control_socket(root));
  } catch (const std::exception& e) {
    // If the control server could not bind, the terminal already built is taken down before the
    // error goes to `up`.
    terminal.reset();
    write_text(ready_fd, std::string("termsim: ") + e.what() + "\n");
    return 1;
  }
  write_text(ready_fd, "ok\n");
  // Closing gives the parent end-of-file; the pipe is O_CLOEXEC, so programs the terminal starts
  // do not hold it open.
  close(ready_fd);

  bool running = true;
  // Switched off: the programs of the root end too, then the simulator.
  auto stop = [&] {
    end_processes(root_programs(root));
    terminal.reset();
    user::automation::drop_stale_endpoints();  // a program killed leaves its socket
    control->retire();
    close(lock_fd);
    running = false;
  };
  std::vector<pollfd> fds;
  while (running) {
    // Rebuilt on each pass because the gatherer's descriptors change; the signalfd stays at index
    // 0.
    fds.assign(1, pollfd{signal_fd, POLLIN, 0});
    control->add_to(fds);
    // A failed poll, such as one cut short by a signal, just goes round again.
    if (poll(fds.data(), fds.size(), control->timeout_ms()) < 0) continue;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      // Any signal but SIGCHLD ends the daemon; SIGCHLD or a short read reaps, and reap loops
      // because several child exits can share one signal.
      if (read(signal_fd, &info, sizeof info) == sizeof info && info.ssi_signo != SIGCHLD) {
        stop();
        break;
      }
      terminal->children().reap();
    }
    if (running) {
      control->serve_ready([&](const std::vector<std::string>& words) -> Reply {
        // After a `down` in the same batch, later requests are refused, since the terminal is
        // gone.
        if (!running) return {1, "termsim: the terminal is going down\n"};
        if (words.size() == 1 && words[0] == "down") {
          stop();
          // The listening and client descriptors are still open after stop, so this answer still
          // reaches the caller.
          return {0, ""};
        }
        // The form already_up parses when a second `up` meets this terminal.
        if (words.size() == 1 && words[0] == "configuration") return {0, format(terminal->configuration())};
        return terminal->command(words);
      });
    }
  }
  return 0;
}

// A terminal runs on the root: fine when it runs what was asked for; otherwise
// refused, with how to get there. Only the parts an option named are compared.
int already_up(const fs::path& root, const UpOptions& asked) {
  std::optional<Reply> reply = call(root, {"configuration"});
  // The lock is held but no answer came: the daemon may not have bound its socket yet, or is going
  // down.
  if (!reply || reply->status != 0) {
    std::fprintf(stderr, "termsim: %s is already up, or going down; try again, or termsim down\n", root.c_str());
    return 1;
  }
  const Configuration running = parse_configuration(reply->text);
  std::string differences, hints;
  for (const auto& [part, wanted] : describe(asked)) {
    // Only parts the options named are compared; a part the running terminal does not report shows
    // as "?".
    if (!asked.named.count(part)) continue;
    std::string now = "?";
    for (const auto& [p, setting] : running)
      if (p == part) now = setting;
    if (now == wanted) continue;
    differences += "  " + part + ": " + now + " (asked for: " + wanted + ")\n";
    // For example COM1 running "a" but asked for "b" adds the hint "termsim peer COM1 b"; a value
    // starting with '/' gets no peer hint.
    if (part.rfind("COM", 0) == 0 && wanted.front() != '/' && now.front() != '/')
      hints += "  swap the peer:  termsim peer " + part + " " + wanted + "\n";
    else if (part == "CAM1")
      hints += "  swap the camera:  termsim camera " + wanted + "\n";
    else if (const Medium* medium = find_medium(part)) {
      // "out" asks for a remove hint, any other value for an insert hint.
      const bool out = wanted == "out";
      hints += std::string("  ") + (out ? "take " : "put ") + medium->title + (out ? " out" : " in") +
               ":  termsim media " + part + (out ? " remove" : " insert") + "\n";
    }
  }
  // Every named part already matches, so this `up` succeeds without starting anything.
  if (differences.empty()) {
    std::printf("%s is already up\n", root.c_str());
    return 0;
  }
  std::fprintf(stderr, "termsim: %s is already up with other settings:\n%s%s  or switch it off first:  termsim down\n",
               root.c_str(), differences.c_str(), hints.c_str());
  return 1;
}

}  // namespace

int up(const fs::path& named, const std::vector<std::string>& words) {
  std::string error;
  std::optional<UpOptions> options = parse_up_options(words, error);
  if (!options) {
    std::fprintf(stderr, "termsim: %s\n", error.c_str());
    // Bad options give 2, every other failure 1.
    return 2;
  }
  fs::path root;
  if (std::string refused = claim_root(named, root); !refused.empty()) {
    std::fprintf(stderr, "termsim: %s\n", refused.c_str());
    return 1;
  }
  int lock_fd = open((root / "run" / "termsim.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The lock allows one terminal per root; LOCK_NB fails at once when it is held, and a lock file
  // that cannot be opened takes the same path.
  if (lock_fd < 0 || flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (lock_fd >= 0) close(lock_fd);
    return already_up(root, *options);
  }
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return 1;
  // Flushed before fork so buffered output is not written by both processes.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    close(ready[0]);
    detach(root);
    // _exit keeps the child from running the parent's exit handlers; it keeps lock_fd, so the lock
    // stays held.
    _exit(serve(root, *options, ready[1], lock_fd));
  }
  close(ready[1]);
  // The flock belongs to the open file, which the daemon still holds, so closing this copy keeps
  // the lock.
  close(lock_fd);
  std::string answer;
  char buffer[512];
  ssize_t n;
  while ((n = read(ready[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
  close(ready[0]);
  if (answer != "ok\n") {
    // Nothing read means the daemon ended before it could report.
    std::fputs(answer.empty() ? "termsim: the terminal did not come up\n" : answer.c_str(), stderr);
    return 1;
  }
  // Prints the root resolved by claim_root.
  std::printf("%s\n", root.c_str());
  return 0;
}

}  // namespace termsim
