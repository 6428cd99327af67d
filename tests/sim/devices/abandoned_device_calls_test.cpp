// Clients of termsim's "SCM1:" that leave in the middle of a request cost the
// daemon nothing once they are gone, and the driver still answers.
#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "eventually.h"
#include "kernel/device.h"
#include "terminal_fixture.h"
#include "unix_connect.h"

namespace {

using namespace std::chrono_literals;

using testing_support::connect_to;
using testing_support::eventually;

// Asks the kernel for the process at the other end of the connection, -1 when that fails; here
// that process is termsim's daemon.
pid_t server_of(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : -1;
}

// Counts another process's open descriptors from /proc, giving 0 when its folder cannot be read.
size_t open_descriptors(pid_t pid) {
  size_t count = 0;
  if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}


// Answered means a status of 0 and exactly the one output byte asked for.
bool gm_status_answered(int fd) {
  kernel::DeviceRequest request;
  request.code = 0x4001;  // IOCTL_SCM_GM_STATUS
  request.out_capacity = 1;
  kernel::DeviceReply reply;
  return kernel::send_request(fd, request) && kernel::receive_reply(fd, reply, 1) && reply.status == 0 &&
         reply.output.size() == 1;
}

class AbandonedDeviceCallsTest : public sim_testing::TerminalTest {};

TEST_F(AbandonedDeviceCallsTest, DaemonLetsGoOfClientsThatCloseMidRequest) {
  up();
  const std::string path = root() + "/dev/SCM1";
  const int kept = connect_to(path);  // a well-behaved client, open throughout
  ASSERT_GE(kept, 0);
  ASSERT_TRUE(gm_status_answered(kept));
  const pid_t daemon = server_of(kept);
  ASSERT_GT(daemon, 0);
  // Baseline taken while the kept client is connected, so it already counts that connection's
  // descriptor.
  const size_t before = open_descriptors(daemon);
  ASSERT_GT(before, 0u);

  // Each announces 100 bytes of input, sends 3 and closes.
  const BYTE request[] = {0x01, 0x40, 0, 0, 100, 0, 0, 0, 1, 0, 0, 0, 0xAA, 0xBB, 0xCC};
  // Each client closes before the daemon has the 100 bytes it was told to expect, so the daemon
  // must notice the close instead of waiting for the rest.
  for (int i = 0; i < 20; ++i) {
    const int fd = connect_to(path);
    ASSERT_GE(fd, 0) << i;
    ASSERT_EQ(write(fd, request, sizeof request), static_cast<ssize_t>(sizeof request));
    close(fd);
  }
  // Polled for up to 20 seconds, since the daemon lets go of each connection on its own schedule.
  EXPECT_TRUE(eventually([&] { return open_descriptors(daemon) <= before; }, 20s))
      << "descriptors still held: " << open_descriptors(daemon) - before;
  // The daemon still serves the client that stayed through all the abandoned calls.
  EXPECT_TRUE(gm_status_answered(kept));
  close(kept);
}

}  // namespace
