// A program ended by a signal leaves its run/ui/<pid>.sock behind: termsim up
// and down and termctl's listing drop it, and never the entry of a live process.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "terminal_fixture.h"

namespace {

namespace fs = std::filesystem;

// A process that has ended: waited for (gone), or left unwaited (a zombie).
pid_t ended_process(bool reaped) {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  if (reaped) {
    waitpid(pid, nullptr, 0);
  } else {
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // ended, still a zombie
  }
  return pid;
}

class StaleEndpointsTest : public sim_testing::TerminalTest {
 protected:
  fs::path entry(pid_t pid) const { return root_.path() / "run" / "ui" / (std::to_string(pid) + ".sock"); }

  // A socket file at the pid's entry that nobody serves any more.
  void leave_socket(pid_t pid) const {
    fs::create_directories(entry(pid).parent_path());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, entry(pid).c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    close(fd);
    ASSERT_TRUE(fs::exists(entry(pid)));
  }
};

TEST_F(StaleEndpointsTest, TermctlListingDropsEntriesOfEndedProcessesOnly) {
  up();
  const pid_t gone = ended_process(true);
  const pid_t zombie = ended_process(false);
  const pid_t live = getpid();  // alive, though it serves nothing there
  for (pid_t pid : {gone, zombie, live}) leave_socket(pid);
  const auto r = terminal_.termctl({"windows"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(entry(gone)));
  EXPECT_FALSE(fs::exists(entry(zombie)));
  EXPECT_TRUE(fs::exists(entry(live)));
  waitpid(zombie, nullptr, 0);
  fs::remove(entry(live));
}

TEST_F(StaleEndpointsTest, TermsimUpAndDownDropThem) {
  const pid_t before_up = ended_process(true);
  leave_socket(before_up);
  up();
  EXPECT_FALSE(fs::exists(entry(before_up)));
  const pid_t while_up = ended_process(true);
  leave_socket(while_up);
  const pid_t live = getpid();
  leave_socket(live);
  ASSERT_EQ(termsim({"down"}).status, 0);
  EXPECT_FALSE(fs::exists(entry(while_up)));
  EXPECT_TRUE(fs::exists(entry(live)));
  fs::remove(entry(live));
}

}  // namespace
