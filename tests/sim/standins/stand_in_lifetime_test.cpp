// The processes termsim starts end with it, also when it is killed outright: a
// new `up` on the same root then runs exactly one set of stand-ins.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "eventually.h"
#include "file_text.h"
#include "terminal_fixture.h"

namespace {

using namespace std::chrono_literals;
using testing_support::eventually;

using sim_testing::TerminalTest;

const std::set<std::string> kShellNames{"Dovrane.exe", "Kessmire.exe", "Tolvarin.exe",
                                        "Miradock.exe", "Pellow.exe", "Quenmoor.exe"};

// Live shell stand-ins whose environment names this root.
std::vector<pid_t> stand_ins_of(const std::string& root) {
  // Scans /proc for processes whose argv[0] is exactly one of the shell names and whose
  // environment carries this root.
  std::vector<pid_t> found;
  DIR* dir = opendir("/proc");
  if (!dir) return found;
  // The trailing NUL matters because environ entries are NUL-separated. It stops a root of /x from
  // matching a process started for /x2.
  const std::string marker = std::string("TERMINAL_ROOT=") + root + '\0';
  while (dirent* e = readdir(dir)) {
    // Entries that are not numbers, such as "self", give 0 from atoi and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string base = std::string("/proc/") + e->d_name;
    const std::string cmdline = testing_support::file_text(base + "/cmdline");
    const std::string name = cmdline.substr(0, cmdline.find('\0'));
    if (!kShellNames.count(name)) continue;
    if (testing_support::file_text(base + "/environ").find(marker) == std::string::npos) continue;
    found.push_back(pid);
  }
  closedir(dir);
  return found;
}

pid_t parent_of(pid_t pid) {
  // /proc/PID/stat reads "pid (comm) state ppid …". Parsing starts after the last ')' because the
  // command name may itself hold spaces or parentheses. Unreadable or malformed text gives -1.
  const std::string stat = testing_support::file_text("/proc/" + std::to_string(pid) + "/stat");
  int ppid = 0;
  char state = 0;
  const auto paren = stat.rfind(')');
  if (paren == std::string::npos || std::sscanf(stat.c_str() + paren + 1, " %c %d", &state, &ppid) != 2) return -1;
  return ppid;
}

class StandInLifetimeTest : public TerminalTest {};

TEST_F(StandInLifetimeTest, StandInsEndWithAKilledDaemon) {
  up();
  ASSERT_TRUE(eventually([&] { return stand_ins_of(root()).size() == kShellNames.size(); }, 30s, 20ms));
  const std::vector<pid_t> first = stand_ins_of(root());
  const pid_t daemon = parent_of(first.front());
  ASSERT_GT(daemon, 1);
  for (pid_t pid : first) ASSERT_EQ(parent_of(pid), daemon);
  ASSERT_EQ(kill(daemon, SIGKILL), 0);
  EXPECT_TRUE(eventually([&] { return stand_ins_of(root()).empty(); }, 30s, 20ms))
      << stand_ins_of(root()).size() << " stand-ins outlived the daemon";
  // A new terminal on the root has exactly its own six.
  up();
  // The test waits for at least six and then requires exactly six, so a stray second set shows up
  // as a count above six rather than as a timeout.
  ASSERT_TRUE(eventually([&] { return stand_ins_of(root()).size() >= kShellNames.size(); }, 30s, 20ms));
  EXPECT_EQ(stand_ins_of(root()).size(), kShellNames.size());
}

}  // namespace
