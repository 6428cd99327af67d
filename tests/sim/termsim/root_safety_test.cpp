// The terminal root's safety owes nothing to the caller's umask or to whoever made
// the folder: modes are set, foreign or writable roots, roots in a folder others
// may rename them in and roots that are links are refused; the device servers
// answer only this user, and the clients take only this user's servers.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "kernel/device.h"
#include "kernel/paths.h"
#include "winbase.h"
#include "answering_server.h"
#include "other_user.h"
#include "run_tool.h"
#include "terminal_fixture.h"

namespace {

namespace fs = std::filesystem;
using sim_testing::termsim;
using sim_testing::ToolResult;

// Whether another user (nobody) can open the file for reading or for writing;
// needs root to act as that user.
bool others_reach(const fs::path& file) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    for (int flags : {O_RDONLY, O_WRONLY}) {
      const int fd = open(file.c_str(), flags | O_CLOEXEC);
      if (fd >= 0) _exit(0);
    }
    _exit(errno == EACCES ? 1 : 11);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return true;
  EXPECT_NE(WEXITSTATUS(status), 10) << "could not act as another user";
  return WEXITSTATUS(status) != 1;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

// Brings down what termsim may have brought up on a root, at the end of a scope.
struct Down {
  fs::path root;
  ~Down() { sim_testing::termsim(root.string(), {"down"}); }
};

class RootSafetyTest : public sim_testing::TerminalTest {
 protected:
  // A root that does not exist yet, inside the fixture's folder.
  fs::path fresh() const { return root_.path() / "fresh"; }
  void TearDown() override {
    sim_testing::termsim(fresh().string(), {"down"});
    TerminalTest::TearDown();
  }
};

TEST_F(RootSafetyTest, ModesHoldUnderAnOpenUmask) {
  const mode_t old = umask(0);
  ToolResult r = sim_testing::termsim(fresh().string(), {"up"});
  // A recording as a program writes it, still under the open umask.
  setenv("TERMINAL_ROOT", fresh().c_str(), 1);
  kernel::reset_terminal_root();
  HANDLE file = CreateFile(L"\\MICTest.wav", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  setenv("TERMINAL_ROOT", root().c_str(), 1);
  kernel::reset_terminal_root();
  umask(old);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  ASSERT_TRUE(fs::exists(fresh() / "MICTest.wav"));
  if (getuid() == 0) {
    ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);  // the folder above the root lets others by
    EXPECT_FALSE(others_reach(fresh() / "MICTest.wav"));
  }
  struct Case {
    const char* path;
    mode_t mode;  // folders exactly; for sockets, only the owner's bits may be set
  };
  const Case cases[] = {
      {"", 0700},          {"dev", 0700},      {"run", 0700},       {"NANDFlash", 0755},
      {"NANDFlash/Quarrow", 0755}, {"SDMemory/Tandrel", 0755}, {"dev/SCM1", 0700}, {"dev/PWM1", 0700},
      {"run/termsim.sock", 0700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const mode_t mode = mode_of(fresh() / c.path);
    if (std::string(c.path).find("sock") != std::string::npos || std::string(c.path).rfind("dev/", 0) == 0)
      EXPECT_EQ(mode & ~c.mode, 0u) << std::oct << mode;
    else
      EXPECT_EQ(mode, c.mode) << std::oct << mode;
  }
}

TEST_F(RootSafetyTest, RootOthersMayWriteOrOwnIsRefused) {
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;  // -1: this user
    const char* message;
  };
  const Case cases[] = {
      {"writable by all", 0777, uid_t(-1), "may be written by other users"},
      {"writable by the group", 0775, uid_t(-1), "may be written by other users"},
      {"another user's", 0755, 65534, "belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.owner != uid_t(-1) && getuid() != 0) continue;  // only root can give a folder away
    fs::remove_all(fresh());
    ASSERT_TRUE(fs::create_directory(fresh()));
    ASSERT_EQ(chmod(fresh().c_str(), c.mode), 0);
    if (c.owner != uid_t(-1)) {
      ASSERT_EQ(chown(fresh().c_str(), c.owner, c.owner), 0);
    }
    ToolResult r = sim_testing::termsim(fresh().string(), {"up"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(fresh() / "run" / "termsim.sock"));
  }
  // Once it is this user's own and closed to others' writes it is taken, and
  // made private.
  for (mode_t mode : {0755, 0750, 0500}) {
    SCOPED_TRACE(mode);
    sim_testing::termsim(fresh().string(), {"down"});
    ASSERT_EQ(chown(fresh().c_str(), getuid(), getgid()), 0);
    ASSERT_EQ(chmod(fresh().c_str(), mode), 0);
    ToolResult r = sim_testing::termsim(fresh().string(), {"up"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(fresh()), 0700u) << std::oct << mode_of(fresh());
  }
}

// The folder holding the root: whoever may rename its entries could swap the
// root for a folder of theirs, unless it is sticky (each renames only their own).
TEST_F(RootSafetyTest, TheFolderHoldingTheRootKeepsOthersOut) {
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;       // of the folder; -1: this user
    uid_t root_owner;  // of a root already there; -1: none, termsim makes it
    const char* message;  // null: taken
  };
  const Case cases[] = {
      {"open to all", 0777, uid_t(-1), uid_t(-1), "may be written by other users"},
      {"open to the group", 0770, uid_t(-1), uid_t(-1), "may be written by other users"},
      {"sticky and open to all", 01777, uid_t(-1), uid_t(-1), nullptr},
      {"sticky, the root another user's", 01777, uid_t(-1), 65534, "belongs to another user"},
      {"another user's", 0755, 65534, uid_t(-1), "belongs to another user"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.owner != uid_t(-1) || c.root_owner != uid_t(-1)) && getuid() != 0) continue;  // only root gives away
    const fs::path holder = root_.path() / ("holder" + std::to_string(n++));
    const fs::path root = holder / "root";
    ASSERT_TRUE(fs::create_directory(holder));
    if (c.root_owner != uid_t(-1)) {
      ASSERT_TRUE(fs::create_directory(root));
      ASSERT_EQ(chown(root.c_str(), c.root_owner, c.root_owner), 0);
    }
    ASSERT_EQ(chmod(holder.c_str(), c.mode), 0);
    if (c.owner != uid_t(-1)) {
      ASSERT_EQ(chown(holder.c_str(), c.owner, c.owner), 0);
    }
    const Down down{root};  // whatever came up
    ToolResult r = sim_testing::termsim(root.string(), {"up"});
    if (!c.message) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(mode_of(root), 0700u) << std::oct << mode_of(root);
      continue;
    }
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root / "run" / "termsim.sock"));
    if (c.root_owner == uid_t(-1)) {
      EXPECT_FALSE(fs::exists(root)) << "a root was made where others may swap it";
    }
  }
}

// Another user's link in a shared sticky folder: named as the root, it is
// refused (my folder behind it is left as it is); once re-pointed at that user's
// folder, where their server answers anything, no client of mine takes it.
TEST_F(RootSafetyTest, ARootNamedThroughAnotherUsersLinkIsRefused) {
  std::string why;
  const std::optional<testing_support::OtherUser> other = testing_support::other_user(why);
  if (!other) GTEST_SKIP() << why;
  ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
  const fs::path shared = root_.path() / "shared";  // as the system's folder for temporary files
  const fs::path mine = root_.path() / "mine";
  const fs::path link = shared / "link";
  ASSERT_TRUE(fs::create_directory(shared));
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_TRUE(fs::create_directory(mine));
  ASSERT_EQ(chmod(mine.c_str(), 0755), 0);
  ToolResult made = testing_support::run_as(*other, "/bin/ln", {"-s", mine.string(), link.string()});
  ASSERT_EQ(made.status, 0) << made.err;

  ToolResult r;
  {
    const Down down{mine};  // whatever came up
    r = sim_testing::termsim(link.string(), {"up"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("is a link"), std::string::npos) << r.err;
    EXPECT_EQ(mode_of(mine), 0755u) << std::oct << mode_of(mine);
    EXPECT_FALSE(fs::exists(mine / "run"));
  }

  const fs::path theirs = shared / "theirs";
  made = testing_support::run_as(*other, "/bin/mkdir", {"-p", (theirs / "run").string(), (theirs / "dev").string()});
  ASSERT_EQ(made.status, 0) << made.err;
  made = testing_support::run_as(*other, "/bin/ln", {"-sfn", theirs.string(), link.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  testing_support::AnsweringServer daemon(other, theirs / "run" / "termsim.sock", "stream", "0\n",
                                          root_.path() / "daemon.log");
  testing_support::AnsweringServer driver(other, theirs / "dev" / "SCM1", "stream", "",
                                          root_.path() / "driver.log");
  ASSERT_TRUE(daemon.listening()) << daemon.errors();
  ASSERT_TRUE(driver.listening()) << driver.errors();

  const fs::path recording = root_.path() / "voice.raw";
  std::ofstream(recording) << std::string(64, 'v');
  r = sim_testing::termsim(link.string(), {"mic", "internal", recording.string()});
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.err.find("served by another user"), std::string::npos) << r.err;

  setenv("TERMINAL_ROOT", link.c_str(), 1);
  kernel::reset_terminal_root();
  HANDLE device = CreateFile(L"SCM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  const DWORD error = GetLastError();
  setenv("TERMINAL_ROOT", root().c_str(), 1);
  kernel::reset_terminal_root();
  EXPECT_EQ(device, INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, DWORD(ERROR_DEV_NOT_EXIST));
  if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
}

TEST_F(RootSafetyTest, DeviceServersRefuseAnotherUser) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  up();
  const fs::path socket_path = root_.path() / "dev" / "SCM1";
  // Let the other user reach the socket, so that only the server's own check stands.
  ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((root_.path() / "dev").c_str(), 0755), 0);
  ASSERT_EQ(chmod(socket_path.c_str(), 0666), 0);
  for (uid_t uid : {uid_t(65534), getuid()}) {
    SCOPED_TRACE(uid);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (uid != getuid() && (setgid(65534) != 0 || setuid(uid) != 0)) _exit(10);
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(11);
      timeval limit{20, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      kernel::DeviceRequest request;
      request.code = 0x4001;
      request.out_capacity = 1;
      kernel::DeviceReply reply;
      const bool answered = kernel::send_request(fd, request) && kernel::receive_reply(fd, reply, 1);
      _exit(answered ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), uid == getuid() ? 0 : 1);
  }
}

}  // namespace
