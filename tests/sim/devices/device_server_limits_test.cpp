// A device server bounds what clients cost it: a capped number of connections,
// buffers sized by the bytes that arrived, and refused, finished or abandoned
// connections ended at once.
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "device_server.h"
#include "eventually.h"
#include "temp_root.h"
#include "unix_connect.h"

namespace {

using namespace std::chrono_literals;

using testing_support::connect_to;
using testing_support::eventually;

// True when the server ends the stream (read gives 0) within the limit.
bool ends_within(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char byte;
  return read(fd, &byte, 1) == 0;
}

// Descriptors this process holds (the server runs in it).
size_t open_descriptors() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}


// A request header for IOCTL_SCM_GM_STATUS announcing `in_size` bytes of input.
std::vector<BYTE> header(DWORD in_size) {
  return {0x01, 0x40, 0, 0, BYTE(in_size), BYTE(in_size >> 8), BYTE(in_size >> 16), BYTE(in_size >> 24), 1, 0, 0, 0};
}

bool served(int fd) {
  kernel::DeviceRequest request;
  request.code = 0x4001;
  request.out_capacity = 1;
  kernel::DeviceReply reply;
  return kernel::send_request(fd, request) && kernel::receive_reply(fd, reply, 1) && reply.output == std::vector<BYTE>{1};
}

class DeviceServerLimits : public ::testing::Test {
 protected:
  testing_support::TempRoot root_;
  std::string path_ = (root_.path() / "dev" / "SCM1").string();
  sim::DeviceServer server_{path_, [](const kernel::DeviceRequest&) {
                              kernel::DeviceReply reply;
                              reply.output = {1};
                              return reply;
                            }};
};

TEST_F(DeviceServerLimits, RefusedRequestEndsItsConnectionAtOnce) {
  const int fd = connect_to(path_);
  ASSERT_GE(fd, 0);
  // A request longer than any device takes.
  const DWORD too_long = kernel::kMaxDeviceData + 1;
  const BYTE header[12] = {0x01, 0x40, 0, 0, BYTE(too_long), BYTE(too_long >> 8), BYTE(too_long >> 16),
                           BYTE(too_long >> 24), 1, 0, 0, 0};
  ASSERT_EQ(write(fd, header, sizeof header), static_cast<ssize_t>(sizeof header));
  EXPECT_TRUE(ends_within(fd, 20s));
  close(fd);
}

TEST_F(DeviceServerLimits, ConnectionsBeyondTheCapAreClosed) {
  std::vector<int> held;
  for (size_t i = 0; i < sim::DeviceServer::kMaxConnections; ++i) {
    const int fd = connect_to(path_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(served(fd)) << i;
    held.push_back(fd);
  }
  const int extra = connect_to(path_);
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(ends_within(extra, 20s));
  close(extra);
  // Room again once a client leaves; its connection may take a moment to end.
  close(held.back());
  held.pop_back();
  bool room = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!room && std::chrono::steady_clock::now() < deadline) {
    const int fd = connect_to(path_);
    ASSERT_GE(fd, 0);
    room = served(fd);
    if (room)
      held.push_back(fd);
    else
      close(fd);
  }
  EXPECT_TRUE(room);
  for (int fd : held) close(fd);
}

// Clients that leave part way through a request: each connection ends at
// once, whatever the connection cap and without a later client to reap it.
TEST_F(DeviceServerLimits, ClientsThatLeaveMidRequestAreLetGo) {
  struct Case {
    const char* what;
    std::vector<BYTE> sent;
    bool half_close;  // shuts down its sending side only and waits for the end
  };
  std::vector<BYTE> more_announced = header(100);
  more_announced.insert(more_announced.end(), {1, 2, 3});
  const Case cases[] = {
      {"header announcing more input, then close", more_announced, false},
      {"part of a header, then close", {0x01, 0x40, 0}, false},
      {"header announcing more input, then its sending side shut", more_announced, true},
  };
  const size_t before = open_descriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> kept;
    // More than the cap: a held-up connection would lock later clients out.
    for (size_t i = 0; i < sim::DeviceServer::kMaxConnections + 4; ++i) {
      const int fd = connect_to(path_);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
      if (c.half_close) {
        ASSERT_EQ(shutdown(fd, SHUT_WR), 0);
        EXPECT_TRUE(ends_within(fd, 20s)) << i;
      }
      close(fd);
    }
    EXPECT_TRUE(eventually([&] { return open_descriptors() <= before; }, 20s))
        << "descriptors still held: " << open_descriptors() - before;
  }
  const int fd = connect_to(path_);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(served(fd));
  close(fd);
}

// A request that stops coming while its client stays connected ends with its
// time; a client idle between requests stays connected.
TEST_F(DeviceServerLimits, RequestThatStopsComingEndsWithItsTime) {
  const int idle = connect_to(path_);
  ASSERT_GE(idle, 0);
  ASSERT_TRUE(served(idle));
  const int stalled = connect_to(path_);
  ASSERT_GE(stalled, 0);
  const std::vector<BYTE> sent = header(100);
  ASSERT_EQ(write(stalled, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  EXPECT_TRUE(ends_within(stalled, sim::DeviceServer::kRequestTime + 20s));
  close(stalled);
  pollfd p{idle, POLLIN | POLLRDHUP, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  EXPECT_TRUE(served(idle));
  close(idle);
}

TEST(DeviceProtocolBuffers, SizedByWhatArrived) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // A header that announces the largest input, then ten bytes and the end.
  const DWORD announced = kernel::kMaxDeviceData;
  std::vector<BYTE> bytes = {0x01, 0x40, 0, 0, BYTE(announced), BYTE(announced >> 8), BYTE(announced >> 16),
                             BYTE(announced >> 24), 0, 0, 0, 0};
  bytes.resize(bytes.size() + 10, 0xAB);
  ASSERT_EQ(write(pair[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(pair[1]);
  kernel::DeviceRequest request;
  EXPECT_FALSE(kernel::receive_request(pair[0], request));
  EXPECT_LT(request.input.capacity(), 64u * 1024);
  close(pair[0]);
}

}  // namespace
