// A terminal's servers refuse a client beyond their connection cap with a line in
// termsim's log that names the server and the cap.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camera_server.h"
#include "device_server.h"
#include "eventually.h"
#include "terminal_fixture.h"

namespace {

// Opens a Unix socket of the given type (stream or seqpacket) and connects it to path, returning
// the descriptor or -1; when socket() itself fails, connect is skipped and its -1 comes back
// unchanged.
int connect_as(int type, const std::string& path) {
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zero-initialised and at most size-1 bytes are copied, so sun_path always ends
  // in a NUL even for an over-long path.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the server ends the connection (a read gives 0) within 20 s.
bool sees_end(int fd) {
  pollfd p{fd, POLLIN, 0};
  char byte;
  // A poll timeout, an error or a byte of data all give false; only readable-and-zero-bytes counts
  // as the end.
  return ::poll(&p, 1, 20000) > 0 && ::read(fd, &byte, 1) == 0;
}

// Counts non-overlapping matches, resuming the search after each one, so count("aaaa", "aa") is 2.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// One server under test: its entry name under dev, the socket type it takes and the connection cap
// it enforces.
struct Server {
  const char* entry;
  int type;
  size_t cap;
};

class ConnectionCap : public sim_testing::TerminalTest, public ::testing::WithParamInterface<Server> {
 protected:
  // Reads the whole of termsim's log under the test root; a missing file gives an empty string.
  std::string log() const {
    std::ifstream in(root_.path() / "run" / "termsim.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_P(ConnectionCap, AClientBeyondTheCapIsRefusedWithALogLine) {
  const Server& s = GetParam();
  up();
  const std::string path = (root_.path() / "dev" / s.entry).string();
  std::vector<int> held;
  // Every connection up to the cap must be accepted; the index in the message shows which one
  // failed.
  for (size_t i = 0; i < s.cap; ++i) {
    held.push_back(connect_as(s.type, path));
    ASSERT_GE(held.back(), 0) << i;
  }
  const int extra = connect_as(s.type, path);
  // The connect itself still succeeds; the refusal shows only as the server ending the connection.
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(sees_end(extra));
  ::close(extra);
  const std::string line = "termsim: " + path + " refused a client: all " + std::to_string(s.cap) +
                           " connections are taken\n";
  EXPECT_TRUE(testing_support::eventually([&] { return log().find(line) != std::string::npos; })) << log();
  // Exactly one refusal, so none of the held connections was refused on the way up to the cap.
  EXPECT_EQ(count(log(), "refused a client"), 1u) << log();
  for (int fd : held) ::close(fd);
}

// Each instance is named after its entry, so a failure reads as .../SCM1 or .../CAM1.
INSTANTIATE_TEST_SUITE_P(Servers, ConnectionCap,
                         ::testing::Values(Server{"SCM1", SOCK_STREAM, sim::DeviceServer::kMaxConnections},
                                           Server{"CAM1", SOCK_SEQPACKET, sim::CameraServer::kMaxConnections}),
                         [](const auto& info) { return std::string(info.param.entry); });

}  // namespace
