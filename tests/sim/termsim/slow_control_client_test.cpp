// A client that trickles its command to termsim's control socket holds no one up.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "run_tool.h"
#include "terminal_fixture.h"

namespace {

using sim_testing::termsim;

class SlowControlClientTest : public sim_testing::TerminalTest {};

TEST_F(SlowControlClientTest, OthersAreServedWhileItTrickles) {
  up();
  const std::string path = root() + "/run/termsim.sock";
  const int slow = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(connect(slow, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(write(slow, "sta", 3), 3);  // and nothing more for now
  const auto r = termsim({"state"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("scm: served"), std::string::npos) << r.out;
  // Served before the slow client: its connection is still gathering.
  pollfd p{slow, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  close(slow);
}

}  // namespace
